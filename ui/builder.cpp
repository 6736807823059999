// Builds windows from dialog templates: one widget per control, placed in dialog units of the
// template's font, registered under its id.
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <optional>

#include "core_p.h"
#include "graph_p.h"

namespace ui::detail {
namespace {

// The size an icon control draws its icon in, unless it is told to use its own size.
constexpr QSize kIconControlSize(32, 32);

std::optional<int> ParseBuddyInt(const QString& text, bool thousands) {
  QString digits = text.trimmed();
  if (thousands) digits.remove(QLatin1Char(','));
  bool ok = false;
  const int value = digits.toInt(&ok);
  if (!ok) return std::nullopt;
  return value;
}

QString FormatBuddyInt(int value, bool thousands) {
  QString digits = QString::number(value);
  if (!thousands) return digits;
  const int start = value < 0 ? 1 : 0;
  for (int at = digits.size() - 3; at > start; at -= 3) digits.insert(at, QLatin1Char(','));
  return digits;
}

bool Has(std::uint32_t style, std::uint32_t flag) { return (style & flag) != 0; }

QRect Place(const OwnedControl& control, BaseUnits units) {
  const PixelRect rect = DialogUnitsToPixels(control.x, control.y, control.cx, control.cy, units);
  return QRect(rect.x, rect.y, rect.width, rect.height);
}

QWidget* MakeButton(const OwnedControl& control, QWidget* parent, WindowCore& core) {
  auto* button = new QPushButton(QString::fromStdString(control.text), parent);
  const int id = control.id;
  QObject::connect(button, &QPushButton::clicked, button, [&core, id] { DispatchClicked(core, id); });
  if (control.kind == ControlKind::DefPushButton) {
    button->setDefault(true);
    core.defId = id;
  }
  return button;
}

QWidget* MakeCheckBox(const OwnedControl& control, QWidget* parent, WindowCore& core) {
  auto* box = new CheckBoxWidget(QString::fromStdString(control.text), parent,
                                 Has(control.style, style::kTriState));
  const int id = control.id;
  QObject::connect(box, &QCheckBox::clicked, box, [&core, id] { DispatchClicked(core, id); });
  return box;
}

QWidget* MakeStatic(const OwnedControl& control, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setProperty("windowText", QString::fromStdString(control.text));
  label->setText(LabelText(control.text, false));
  Qt::Alignment align = Qt::AlignLeft;
  if (Has(control.style, style::kRight)) align = Qt::AlignRight;
  if (Has(control.style, style::kCenter)) align = Qt::AlignHCenter;
  label->setAlignment(align | Qt::AlignTop);
  label->setWordWrap(true);
  if (Has(control.style, style::kBorder)) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  return label;
}

QWidget* MakeEdit(const OwnedControl& control, QWidget* parent, WindowCore& core) {
  auto* edit = new QLineEdit(QString::fromStdString(control.text), parent);
  edit->setReadOnly(Has(control.style, style::kReadOnly));
  edit->setFrame(Has(control.style, style::kBorder));
  const int id = control.id;
  QObject::connect(edit, &QLineEdit::textEdited, edit, [&core, id] { DispatchChanged(core, id); });
  return edit;
}

QWidget* MakeListView(const OwnedControl& control, QWidget* parent) {
  auto* list = new ListViewWidget(parent);
  list->sorted = Has(control.style, style::kSortAscending);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->header()->setStretchLastSection(false);
  list->header()->setSectionsMovable(false);
  list->setHeaderLabels({QString()});
  if (!Has(control.style, style::kBorder)) list->setFrameShape(QFrame::NoFrame);
  return list;
}

QWidget* MakeUpDown(const OwnedControl& control, QWidget* parent, QWidget* previous,
                    int previousId, WindowCore& core, BaseUnits units) {
  auto* upDown = new UpDownWidget(parent, control.style);
  auto* buddy = qobject_cast<QLineEdit*>(previous);
  if (Has(control.style, style::kAutoBuddy) && buddy) {
    upDown->SetBuddy(buddy, previousId);
    upDown->onBuddyChanged = [&core, previousId] { DispatchChanged(core, previousId); };
    // Aligned, it takes its width from inside the buddy, so the pair fills the buddy's place.
    const bool right = Has(control.style, style::kAlignRight);
    const bool left = Has(control.style, style::kAlignLeft);
    if (right || left) {
      const QRect area = buddy->geometry();
      const int width = std::min(HorizontalDialogUnitsToPixels(control.cx, units), area.width() / 2);
      buddy->setGeometry(right ? area.adjusted(0, 0, -width, 0) : area.adjusted(width, 0, 0, 0));
      upDown->setGeometry(right ? area.right() - width + 1 : area.left(), area.top(), width,
                          area.height());
      upDown->setProperty("placed", true);
    }
  }
  return upDown;
}

QWidget* MakeImage(const OwnedControl& control, QWidget* parent) {
  auto* label = new ImageLabel(parent, Has(control.style, style::kRealSizeControl));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (Has(control.style, style::kBorder)) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  return label;
}

bool TakesFocus(const QWidget* widget) {
  return widget && widget->focusPolicy() != Qt::NoFocus && !qobject_cast<const QLabel*>(widget) &&
         !qobject_cast<const QGroupBox*>(widget);
}

bool HasMnemonic(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] != '&') return true;
    ++i;
  }
  return false;
}

void BuildControls(const OwnedTemplate& dialogTemplate, QWidget* parent, WindowCore& core,
                   BaseUnits units) {
  std::vector<QWidget*> built;
  std::vector<QGroupBox*> groups;
  QWidget* previous = nullptr;
  int previousId = kIdStatic;
  for (const OwnedControl& control : dialogTemplate.controls) {
    QWidget* widget = nullptr;
    switch (control.kind) {
      case ControlKind::PushButton:
      case ControlKind::DefPushButton: widget = MakeButton(control, parent, core); break;
      case ControlKind::CheckBox: widget = MakeCheckBox(control, parent, core); break;
      case ControlKind::GroupBox: {
        auto* group = new QGroupBox(QString::fromStdString(control.text), parent);
        // A frame drawn behind the controls it surrounds; clicks go to them.
        group->setAttribute(Qt::WA_TransparentForMouseEvents);
        groups.push_back(group);
        widget = group;
        break;
      }
      case ControlKind::Static: widget = MakeStatic(control, parent); break;
      case ControlKind::Edit: widget = MakeEdit(control, parent, core); break;
      case ControlKind::ListView: widget = MakeListView(control, parent); break;
      case ControlKind::UpDown: break;  // placed below, against its buddy
      case ControlKind::Icon:
      case ControlKind::Picture: widget = MakeImage(control, parent); break;
      case ControlKind::TreeView: widget = MakeTreeView(control, parent, core); break;
      case ControlKind::Graph: widget = MakeGraph(control, parent); break;
    }
    if (control.kind == ControlKind::UpDown) {
      widget = MakeUpDown(control, parent, previous, previousId, core, units);
      if (!widget->property("placed").toBool()) widget->setGeometry(Place(control, units));
    } else {
      widget->setGeometry(Place(control, units));
    }
    if (control.kind == ControlKind::Icon) static_cast<ImageLabel*>(widget)->ShowIcon(control.imageId);
    if (control.kind == ControlKind::Picture)
      static_cast<ImageLabel*>(widget)->ShowBitmap(control.imageId);
    if (control.style & (style::kGrowWidth | style::kGrowHeight | style::kFollowRight |
                         style::kFollowBottom)) {
      core.anchored.push_back({widget, widget->geometry(), control.style});
    }
    if (Has(control.style, style::kDisabled)) widget->setEnabled(false);
    if (Has(control.style, style::kHidden)) widget->setHidden(true);
    if (control.id != kIdStatic) {
      widget->setObjectName(QStringLiteral("ctl%1").arg(control.id));
      core.controls.emplace(control.id, widget);  // the first of equal ids wins, as lookups do
    }
    built.push_back(widget);
    previous = widget;
    previousId = control.id;
  }
  // A label's mnemonic puts the focus on the next control that takes it.
  for (std::size_t i = 0; i < built.size(); ++i) {
    auto* label = qobject_cast<QLabel*>(built[i]);
    const OwnedControl& control = dialogTemplate.controls[i];
    if (!label || qobject_cast<ImageLabel*>(label) || !HasMnemonic(control.text)) continue;
    for (std::size_t j = i + 1; j < built.size(); ++j) {
      if (!TakesFocus(built[j])) continue;
      label->setBuddy(built[j]);
      label->setText(LabelText(control.text, true));
      break;
    }
  }
  for (QGroupBox* group : groups) group->lower();
}

}  // namespace

void FrameDialog::closeEvent(QCloseEvent* event) {
  if (onClose) {
    std::function<bool()> handler = onClose;
    if (handler()) {
      event->ignore();
      return;
    }
  }
  QDialog::closeEvent(event);
}

void FrameDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && onClose) {
    std::function<bool()> handler = onClose;
    if (handler()) {
      event->accept();
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

void FrameDialog::reject() {
  if (onReject) {
    std::function<void()> handler = onReject;
    handler();
  } else {
    QDialog::reject();
  }
}

CheckBoxWidget::CheckBoxWidget(const QString& text, QWidget* parent, bool triState)
    : QCheckBox(text, parent), m_triState(triState) {
  setTristate(triState);
}

void CheckBoxWidget::nextCheckState() {
  if (!m_triState) {
    // Loaded with the indeterminate state, a two-state box leaves it at the first click.
    setTristate(false);
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    return;
  }
  switch (checkState()) {
    case Qt::Unchecked: setCheckState(Qt::Checked); break;
    case Qt::Checked: setCheckState(Qt::PartiallyChecked); break;
    case Qt::PartiallyChecked: setCheckState(Qt::Unchecked); break;
  }
}

QPixmap ListViewWidget::ImageAt(int index) const {
  if (!images || index < 0 || index >= static_cast<int>(images->images.size())) return {};
  return images->images[static_cast<std::size_t>(index)];
}

bool ImageLabel::ShowIcon(int id) {
  const QSize size = m_realSize ? this->size() : kIconControlSize;
  QPixmap pixmap = IconPixmap(id, size);
  if (pixmap.isNull()) return false;
  iconId = id;
  bitmapId = 0;
  Show(pixmap);
  return true;
}

bool ImageLabel::ShowBitmap(int id) {
  QPixmap pixmap = BitmapPixmap(id);
  if (pixmap.isNull()) return false;
  if (m_realSize) pixmap = pixmap.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  bitmapId = id;
  iconId = 0;
  Show(pixmap);
  return true;
}

void ImageLabel::Show(const QPixmap& pixmap) {
  setPixmap(pixmap);
  // Without kRealSizeControl the control takes the image's size, as icon and bitmap statics do.
  if (!m_realSize) resize(pixmap.size() + QSize(2 * frameWidth(), 2 * frameWidth()));
}

UpDownWidget::UpDownWidget(QWidget* parent, std::uint32_t style)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this)), m_style(style) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (QToolButton* button : {m_up, m_down}) {
    button->setArrowType(button == m_up ? Qt::UpArrow : Qt::DownArrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(button);
  }
  m_up->setObjectName(QStringLiteral("up"));
  m_down->setObjectName(QStringLiteral("down"));
  connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
  connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
  setFocusPolicy(Qt::NoFocus);
}

void UpDownWidget::SetBuddy(QLineEdit* buddy, int buddyId) {
  m_buddy = buddy;
  m_buddyId = buddyId;
  if (buddy && Has(m_style, style::kArrowKeys)) buddy->installEventFilter(this);
}

void UpDownWidget::SetRange(int lower, int upper) {
  m_lower = lower;
  m_upper = upper;
}

int UpDownWidget::Clamp(long long pos) const {
  const long long low = std::min(m_lower, m_upper);
  const long long high = std::max(m_lower, m_upper);
  return static_cast<int>(std::clamp(pos, low, high));
}

void UpDownWidget::SetPos(int pos) {
  m_pos = Clamp(pos);
  WriteBuddy();
}

int UpDownWidget::Pos() const {
  if (m_buddy && Has(m_style, style::kSetBuddyInt)) {
    if (auto value = ParseBuddyInt(m_buddy->text(), !Has(m_style, style::kNoThousands)))
      return *value;
  }
  return m_pos;
}

void UpDownWidget::Step(int count) {
  // The buddy's text is where the position lives for the user, so a step starts from it.
  const int from = Pos();
  const long long direction = m_upper >= m_lower ? 1 : -1;
  m_pos = Clamp(static_cast<long long>(from) + direction * count);
  if (!m_buddy || !Has(m_style, style::kSetBuddyInt)) return;
  const QString before = m_buddy->text();
  WriteBuddy();
  if (m_buddy->text() != before && onBuddyChanged) onBuddyChanged();
}

void UpDownWidget::WriteBuddy() {
  if (m_buddy && Has(m_style, style::kSetBuddyInt))
    m_buddy->setText(FormatBuddyInt(m_pos, !Has(m_style, style::kNoThousands)));
}

bool UpDownWidget::eventFilter(QObject* watched, QEvent* event) {
  // The type first: the buddy's own destruction sends events while it is no line edit any more.
  if (event->type() == QEvent::KeyPress && watched == m_buddy && isEnabled()) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? 1 : -1);
      return true;
    }
    if (m_pageStep > 0 && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
      Step(key == Qt::Key_PageUp ? m_pageStep : -m_pageStep);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QString LabelText(const std::string& text, bool keepMnemonic) {
  const QString qtext = QString::fromStdString(text);
  if (keepMnemonic) return qtext;
  QString plain;
  for (qsizetype i = 0; i < qtext.size(); ++i) {
    if (qtext[i] == QLatin1Char('&') && i + 1 < qtext.size()) ++i;
    plain += qtext[i];
  }
  return plain;
}

QSize TemplateClientSize(int templateId) {
  std::shared_ptr<const OwnedTemplate> dialogTemplate = TemplateResource(templateId);
  if (!dialogTemplate) return {};
  const BaseUnits units =
      FontBaseUnits(TemplateFont(dialogTemplate->fontName, dialogTemplate->fontPointSize));
  return QSize(HorizontalDialogUnitsToPixels(dialogTemplate->cx, units),
               VerticalDialogUnitsToPixels(dialogTemplate->cy, units));
}

namespace {

// Moves and sizes the anchored controls of a window whenever the window's size changes.
class AnchorFilter : public QObject {
 public:
  AnchorFilter(QWidget* window, WindowCore& core) : QObject(window), m_core(core) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) Place(static_cast<QWidget*>(watched)->size());
    return false;
  }

 private:
  void Place(QSize size) {
    const int dx = std::max(0, size.width() - m_core.templateSize.width());
    const int dy = std::max(0, size.height() - m_core.templateSize.height());
    for (const WindowCore::Anchored& control : m_core.anchored) {
      if (!control.widget) continue;
      QRect rect = control.placed;
      if (Has(control.style, style::kFollowRight)) rect.translate(dx, 0);
      if (Has(control.style, style::kFollowBottom)) rect.translate(0, dy);
      if (Has(control.style, style::kGrowWidth)) rect.setWidth(rect.width() + dx);
      if (Has(control.style, style::kGrowHeight)) rect.setHeight(rect.height() + dy);
      control.widget->setGeometry(rect);
    }
  }
  WindowCore& m_core;
};

}  // namespace

void AllowGrowing(QWidget* window, WindowCore& core) {
  window->setMinimumSize(core.templateSize);
  window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (!core.anchored.empty()) window->installEventFilter(new AnchorFilter(window, core));
}

QWidget* BuildTemplateWindow(DialogWindow& window, QWidget* parent, QDialog* asDialog) {
  WindowCore& core = Access::Core(window);
  core.anchored.clear();
  QWidget* widget = asDialog ? asDialog : new QWidget(parent);
  widget->setObjectName(QStringLiteral("template%1").arg(window.TemplateId()));
  core.widget = widget;
  core.controls.clear();
  core.defId = 0;
  std::shared_ptr<const OwnedTemplate> dialogTemplate = TemplateResource(window.TemplateId());
  if (!dialogTemplate) {
    std::fprintf(stderr, "ui: dialog template %d is not registered; the window stays empty\n",
                 window.TemplateId());
    return widget;
  }
  const QFont font = TemplateFont(dialogTemplate->fontName, dialogTemplate->fontPointSize);
  widget->setFont(font);
  const BaseUnits units = FontBaseUnits(font);
  core.templateSize = QSize(HorizontalDialogUnitsToPixels(dialogTemplate->cx, units),
                            VerticalDialogUnitsToPixels(dialogTemplate->cy, units));
  widget->setFixedSize(core.templateSize);
  if (asDialog) asDialog->setWindowTitle(QString::fromStdString(dialogTemplate->caption));
  BuildControls(*dialogTemplate, widget, core, units);
  return widget;
}

}  // namespace ui::detail
