// The property sheet: tabs of lazily created pages, the OK/Cancel/Apply protocol, the system
// menu of its own.
#include "propertysheet.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "application.h"
#include "core_p.h"
#include "propertypage.h"
#include "resources.h"

namespace ui {

struct PropertySheet::Impl {
  QPointer<detail::FrameDialog> frame;
  QTabWidget* tabs = nullptr;
  std::vector<QWidget*> containers;
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
  QPushButton* apply = nullptr;
  QPushButton* menuButton = nullptr;
  QMenu* menu = nullptr;
  QPointer<detail::FrameDialog> deadFrame;  // closed, waiting to be deleted
  QEventLoop* loop = nullptr;  // DoModal's, while it runs
  bool hideOnClose = false;
  std::string geometryFile;
  bool reverting = false;  // the tab bar is being put back by the layer itself
  int busy = 0;            // a page change or an apply is running (it may run a nested loop)
};

namespace {

// The system-menu entries every sheet has, before the program's own commands.
struct StandardCommand {
  int id;
  const char* text;
};
constexpr StandardCommand kStandardCommands[] = {
    {kScMinimize, "Mi&nimize"},
    {kScClose, "&Close"},
};

struct BusyGuard {
  explicit BusyGuard(int& count) : m_count(count) { ++m_count; }
  ~BusyGuard() { --m_count; }
  int& m_count;
};

}  // namespace

PropertySheet::PropertySheet(std::string caption, int startPage)
    : m_caption(std::move(caption)), m_startPage(startPage), m_impl(std::make_unique<Impl>()) {}

PropertySheet::~PropertySheet() {
  DestroySheetWindow();
  for (PropertyPage* page : m_pages) page->m_sheet = nullptr;
}

void PropertySheet::AddPage(PropertyPage& page) {
  if (page.m_sheet == this) return;
  if (page.m_sheet) page.m_sheet->RemovePage(page);
  page.m_sheet = this;
  m_pages.push_back(&page);
  if (!m_impl->frame) return;
  auto* container = new QWidget;
  container->setContextMenuPolicy(Qt::PreventContextMenu);
  m_impl->containers.push_back(container);
  m_impl->reverting = true;
  m_impl->tabs->addTab(container, QString::fromStdString(page.Caption()));
  m_impl->reverting = false;
}

void PropertySheet::RemovePage(PropertyPage& page) {
  auto it = std::find(m_pages.begin(), m_pages.end(), &page);
  if (it == m_pages.end()) return;
  const int index = static_cast<int>(it - m_pages.begin());
  m_pages.erase(it);
  page.m_sheet = nullptr;
  if (!m_impl->frame) return;
  m_impl->reverting = true;
  m_impl->tabs->removeTab(index);
  m_impl->reverting = false;
  delete m_impl->containers[static_cast<std::size_t>(index)];
  m_impl->containers.erase(m_impl->containers.begin() + index);
  if (m_current == index) {
    m_current = -1;
    if (!m_pages.empty()) SetActivePage(std::min(index, GetPageCount() - 1));
  } else if (m_current > index) {
    --m_current;
  }
  PageModifiedChanged();
}

int PropertySheet::GetPageCount() const { return static_cast<int>(m_pages.size()); }

PropertyPage* PropertySheet::GetPage(int index) const {
  if (index < 0 || index >= GetPageCount()) return nullptr;
  return m_pages[static_cast<std::size_t>(index)];
}

int PropertySheet::GetActiveIndex() const { return m_current; }

PropertyPage* PropertySheet::GetActivePage() const { return GetPage(m_current); }

namespace {

// The frame's size, before it is shown: every page fits, as the largest template asks, and the
// button row as its contents ask. A sheet that cannot use more room has that one size as its
// minimum and maximum, so no desktop offers a Maximise that could not change anything; one that
// can has it as its minimum, and keeps a size the user gave it.
void FitFrameSize(QWidget* frame, bool resizable) {
  frame->layout()->activate();
  const QSize size = frame->sizeHint().expandedTo(frame->minimumSizeHint());
  if (!resizable) {
    frame->setFixedSize(size);
    return;
  }
  frame->setMinimumSize(size);
  frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  frame->resize(frame->isVisible() ? frame->size().expandedTo(size) : size);
}

constexpr char kGeometryKey[] = "sheet/geometry";

}  // namespace

bool PropertySheet::CreatePageWindow(int index) {
  PropertyPage& page = *m_pages[static_cast<std::size_t>(index)];
  if (page.HasWindow()) return true;
  QWidget* container = m_impl->containers[static_cast<std::size_t>(index)];
  page.m_firstActivation = true;
  page.m_modified = false;
  QWidget* widget = detail::BuildTemplateWindow(page, container, nullptr);
  if (page.FillsTab()) {
    detail::AllowGrowing(widget, detail::Access::Core(page));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget);
  } else {
    widget->move(0, 0);
  }
  widget->show();
  detail::Access::InitDialog(page);
  return page.HasWindow();
}

bool PropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return false;
  if (!m_impl->frame) {
    m_startPage = index;
    return true;
  }
  // A change asked for from inside another (a timer tick during its validation box) waits for
  // nothing and changes nothing.
  if (m_impl->busy) return false;
  BusyGuard guard(m_impl->busy);
  if (PropertyPage* current = GetActivePage()) {
    if (!current->OnKillActive()) return false;
  }
  if (!CreatePageWindow(index)) return false;
  m_current = index;
  m_pages[static_cast<std::size_t>(index)]->OnSetActive();
  if (m_impl->frame && m_current == index) {
    m_impl->reverting = true;
    m_impl->tabs->setCurrentIndex(index);
    m_impl->reverting = false;
  }
  return true;
}

bool PropertySheet::Create() {
  if (m_impl->frame) return true;
  if (!BuildWindow()) return false;
  // Once the sheet and its first page have settled their size: the one the user left wins.
  RestoreGeometry();
  m_impl->frame->show();
  return true;
}

bool PropertySheet::BuildWindow() {
  if (m_pages.empty()) return false;
  delete m_impl->deadFrame.data();
  Impl& impl = *m_impl;
  m_result = 0;
  m_current = -1;

  auto* frame = new detail::FrameDialog;
  impl.frame = frame;
  frame->setObjectName(QStringLiteral("propertySheet"));
  // A top-level window of its own kind, so desktops let it be minimised.
  const bool resizable = Resizable();
  frame->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                        (resizable ? Qt::WindowMaximizeButtonHint : Qt::WindowType(0)) |
                        Qt::WindowCloseButtonHint);
  frame->setSizeGripEnabled(resizable);
  frame->setWindowModality(Qt::ApplicationModal);
  frame->setWindowTitle(QString::fromStdString(m_caption));
  frame->onReject = [this] { End(kIdCancel); };
  frame->onClose = [this] {
    if (!m_impl->hideOnClose) return false;
    Hide();
    return true;
  };
  // The tabs and buttons in the family the pages' template font resolves to, at the frame's own
  // size: the window then draws in one family of fonts, not in the desktop's and the template's.
  if (const std::shared_ptr<const detail::OwnedTemplate> first =
          detail::TemplateResource(m_pages.front()->TemplateId())) {
    QFont font = frame->font();
    font.setFamilies(
        {QFontInfo(detail::TemplateFont(first->fontName, first->fontPointSize)).family()});
    frame->setFont(font);
  }

  impl.tabs = new QTabWidget(frame);
  impl.tabs->setObjectName(QStringLiteral("tabs"));
  QSize pageArea;
  for (PropertyPage* page : m_pages) {
    auto* container = new QWidget;
    container->setContextMenuPolicy(Qt::PreventContextMenu);
    impl.containers.push_back(container);
    impl.tabs->addTab(container, QString::fromStdString(page->Caption()));
    pageArea = pageArea.expandedTo(detail::TemplateClientSize(page->TemplateId()));
  }
  for (QWidget* container : impl.containers) container->setMinimumSize(pageArea);
  QObject::connect(impl.tabs, &QTabWidget::currentChanged, frame, [this](int index) {
    if (m_impl->reverting) return;
    // The tab bar has moved already; put it back and let the pages decide.
    m_impl->reverting = true;
    m_impl->tabs->setCurrentIndex(m_current);
    m_impl->reverting = false;
    SetActivePage(index);
  });

  impl.menu = new QMenu(frame);
  impl.menu->setObjectName(QStringLiteral("systemMenu"));
  for (const StandardCommand& command : kStandardCommands)
    impl.menu->addAction(QString::fromLatin1(command.text))->setData(command.id);
  if (!m_systemCommands.empty()) impl.menu->addSeparator();
  for (const auto& [id, text] : m_systemCommands)
    impl.menu->addAction(QString::fromStdString(text))->setData(id);
  QObject::connect(impl.menu, &QMenu::triggered, frame, [this](QAction* action) {
    OnSysCommand(action->data().toInt());
  });
  impl.tabs->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(impl.tabs->tabBar(), &QWidget::customContextMenuRequested, frame,
                   [this](const QPoint& at) {
                     m_impl->menu->popup(m_impl->tabs->tabBar()->mapToGlobal(at));
                   });

  auto makeButton = [frame](const char* text, const char* name) {
    auto* button = new QPushButton(QString::fromLatin1(text), frame);
    button->setObjectName(QString::fromLatin1(name));
    return button;
  };
  impl.menuButton = makeButton("&Menu", "menuButton");
  // Auto-default like every dialog button, so Enter on it opens the menu rather than pressing OK.
  impl.menuButton->setMenu(impl.menu);
  impl.ok = makeButton("OK", "ok");
  impl.cancel = makeButton("Cancel", "cancel");
  impl.apply = makeButton("&Apply", "apply");
  impl.apply->setEnabled(false);
  impl.ok->setDefault(true);
  QObject::connect(impl.ok, &QPushButton::clicked, frame, [this] {
    if (Apply(true)) End(kIdOk);
  });
  QObject::connect(impl.cancel, &QPushButton::clicked, frame, [this] { End(kIdCancel); });
  QObject::connect(impl.apply, &QPushButton::clicked, frame, [this] { Apply(false); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(impl.menuButton);
  buttons->addStretch(1);
  buttons->addWidget(impl.ok);
  buttons->addWidget(impl.cancel);
  buttons->addWidget(impl.apply);
  auto* layout = new QVBoxLayout(frame);
  layout->addWidget(impl.tabs);
  layout->addLayout(buttons);
  FitFrameSize(frame, resizable);

  detail::WindowCore& core = detail::Access::Core(*this);
  core.widget = frame;
  core.controls = {{kIdOk, impl.ok}, {kIdCancel, impl.cancel}, {kIdApplyNow, impl.apply}};
  core.defId = kIdOk;
  if (m_iconId) SetIcon(m_iconId);

  OnInitDialog();
  if (m_impl->frame && m_current < 0) {
    const int start = m_startPage >= 0 && m_startPage < GetPageCount() ? m_startPage : 0;
    SetActivePage(start);
  }
  return m_impl->frame != nullptr;
}

int PropertySheet::DoModal() {
  if (m_impl->frame) return -1;  // already running
  if (!BuildWindow()) return m_pages.empty() ? -1 : m_result;
  // A loop of its own rather than the dialog's: hiding the sheet to the tray must not end it.
  QEventLoop loop;
  m_impl->loop = &loop;
  RestoreGeometry();
  m_impl->frame->show();
  if (m_impl->frame) loop.exec(QEventLoop::DialogExec);
  m_impl->loop = nullptr;
  DestroySheetWindow();
  return m_result;
}

bool PropertySheet::OnInitDialog() {
  const int start = m_startPage >= 0 && m_startPage < GetPageCount() ? m_startPage : 0;
  return SetActivePage(start);
}

void PropertySheet::OnSysCommand(int id) {
  if (id == kScMinimize) ShowMinimized();
  if (id == kScClose) {
    if (m_impl->hideOnClose) {
      Hide();
    } else {
      End(kIdCancel);
    }
  }
}

bool PropertySheet::Apply(bool closing) {
  if (m_impl->busy) return false;
  BusyGuard guard(m_impl->busy);
  if (PropertyPage* current = GetActivePage()) {
    if (!current->OnKillActive()) return false;
  }
  // Pages whose tab was never shown have no window and nothing to apply.
  for (PropertyPage* page : std::vector<PropertyPage*>(m_pages)) {
    if (page->HasWindow() && !page->OnApply()) return false;
  }
  for (PropertyPage* page : m_pages) page->m_modified = false;
  PageModifiedChanged();
  // Left for the apply, the current page is activated again when the sheet stays open.
  if (!closing) {
    if (PropertyPage* current = GetActivePage()) current->OnSetActive();
  }
  return true;
}

void PropertySheet::End(int result) {
  if (!m_impl->frame) return;
  SaveGeometry();
  m_result = result;
  QPointer<detail::FrameDialog> frame = m_impl->frame;
  frame->onReject = nullptr;
  // The windows are gone for the program from here: no page or sheet timer ticks again.
  for (PropertyPage* page : m_pages) detail::Access::Core(*page).Detach();
  detail::Access::Core(*this).Detach();
  m_impl->frame = nullptr;
  m_impl->containers.clear();
  m_current = -1;
  frame->done(result);
  // Deleted once the click that ended it has returned; DoModal deletes it right away.
  frame->deleteLater();
  m_impl->tabs = nullptr;
  m_impl->ok = m_impl->cancel = m_impl->apply = m_impl->menuButton = nullptr;
  m_impl->menu = nullptr;
  m_impl->deadFrame = frame;
  if (m_impl->loop) m_impl->loop->exit(result);
}

void PropertySheet::DestroySheetWindow() {
  if (m_impl->frame) End(kIdCancel);
  delete m_impl->deadFrame.data();
}

void PropertySheet::PageModifiedChanged() {
  if (!m_impl->apply) return;
  const bool modified =
      std::any_of(m_pages.begin(), m_pages.end(), [](const PropertyPage* p) { return p->IsModified(); });
  m_impl->apply->setEnabled(modified);
  // A disabled default button would swallow Enter.
  if (!modified && GetDefID() == kIdApplyNow) SetDefID(kIdOk);
}

void PropertySheet::SetCaption(std::string caption) {
  m_caption = std::move(caption);
  if (m_impl->frame) m_impl->frame->setWindowTitle(QString::fromStdString(m_caption));
}

bool PropertySheet::SetIcon(int iconId) {
  if (!HasIcon(iconId)) return false;
  m_iconId = iconId;
  if (m_impl->frame) {
    const QIcon icon = detail::IconResource(iconId);
    // The window's icon is the installed theme's where it has one, as the desktop shows it
    // elsewhere; the menu button keeps the window's own artwork.
    const std::string themeName = ThemeIconName();
    m_impl->frame->setWindowIcon(
        themeName.empty() ? icon : QIcon::fromTheme(QString::fromStdString(themeName), icon));
    m_impl->menuButton->setIcon(icon);
    // The icon makes the button row taller.
    FitFrameSize(m_impl->frame, Resizable());
  }
  return true;
}

void PropertySheet::AddSystemMenuCommand(int id, std::string text) {
  if (text.empty()) return;
  if (m_impl->menu) {
    if (m_systemCommands.empty()) m_impl->menu->addSeparator();
    m_impl->menu->addAction(QString::fromStdString(text))->setData(id);
  }
  m_systemCommands.emplace_back(id, std::move(text));
}

void PropertySheet::ShowMinimized() {
  if (m_impl->frame) m_impl->frame->showMinimized();
}

void PropertySheet::SetHideOnClose(bool hide) { m_impl->hideOnClose = hide; }

void PropertySheet::Hide() {
  if (!m_impl->frame || m_impl->frame->isHidden()) return;
  SaveGeometry();
  m_impl->frame->hide();
}

bool PropertySheet::IsHidden() const { return m_impl->frame && m_impl->frame->isHidden(); }

void PropertySheet::Close() { End(kIdCancel); }

bool PropertySheet::Resizable() const {
  return std::any_of(m_pages.begin(), m_pages.end(),
                     [](const PropertyPage* page) { return page->FillsTab(); });
}

void PropertySheet::SetGeometryFile(std::string path) { m_impl->geometryFile = std::move(path); }

void PropertySheet::SaveGeometry() {
  if (m_impl->geometryFile.empty() || !m_impl->frame) return;
  QSettings settings(QString::fromStdString(m_impl->geometryFile), QSettings::IniFormat);
  // The file holds the window's geometry alone. One that holds anything else (it is not what
  // the sheet wrote, or not an INI file at all) is kept as it is, not replaced.
  const QStringList keys = settings.allKeys();
  const bool empty = QFileInfo(settings.fileName()).size() == 0;
  if (settings.status() != QSettings::NoError ||
      !((keys.isEmpty() && empty) || keys == QStringList{QLatin1String(kGeometryKey)})) {
    return;
  }
  settings.setValue(QLatin1String(kGeometryKey), m_impl->frame->saveGeometry());
  settings.sync();
}

void PropertySheet::RestoreGeometry() {
  if (m_impl->geometryFile.empty() || !m_impl->frame) return;
  QSettings settings(QString::fromStdString(m_impl->geometryFile), QSettings::IniFormat);
  if (settings.status() != QSettings::NoError) return;
  const QVariant saved = settings.value(QLatin1String(kGeometryKey));
  // Qt keeps a restored window on a screen that is there now, and within its size bounds; a
  // value it cannot read leaves the window as it is.
  if (saved.typeId() == QMetaType::QByteArray) m_impl->frame->restoreGeometry(saved.toByteArray());
}

void PropertySheet::BringToFront() {
  QWidget* frame = m_impl->frame;
  if (!frame) return;
  if (frame->isHidden()) frame->show();
  if (frame->isMinimized()) frame->showNormal();
  frame->raise();
  frame->activateWindow();
  // A modal box of the program (an alert, the Setting dialog) stays on top of the sheet.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != frame) {
    modal->raise();
    modal->activateWindow();
  }
}

bool PropertySheet::IsMinimized() const {
  return m_impl->frame && m_impl->frame->isMinimized();
}

void PropertySheet::SetDefID(int id) {
  auto* button = qobject_cast<QPushButton*>(detail::Access::Core(*this).Find(id));
  if (!button) return;
  button->setDefault(true);
  detail::Access::Core(*this).defId = id;
}

}  // namespace ui
