// The Sensors page: its widgets, what each pass changes in them, its context menu and charts.
#include "sensorspage.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "nativewidget.h"
#include "resources/resource_ids.h"
#include "sensorsdelegate.h"
#include "sensorsview.h"

namespace monitor {

namespace {

// Must stay plain ASCII: Show turns it into a QString with fromLatin1 on one path and by appending
// it to a QString on the other, and only ASCII reads the same through both.
constexpr char kUsageHint[] =
    "Double-click a reading (or press Enter) to chart it; right-click for more.";

// The two state texts land in mid-sentence and get their full stop here, so Text() is used as a
// phrase. The line breaks count on the label treating the result as plain text.
std::string NoReadingsText(const readings::Sample& sample) {
  std::string text = "No sensor readings on this machine.\n\n";
  text += "The motherboard's chip: " + sample.boardState.Text() + ".\n";
  text += "To read it, start the hardware service:  systemctl enable --now mbsensed\n\n";
  text += "The kernel's sensors (/sys/class/hwmon): " + sample.kernelState.Text() + ".\n";
  text += "To read them, load the kernel driver of the machine's sensor chip: sensors-detect "
          "(from lm-sensors) names it, then  modprobe DRIVER  (coretemp, k10temp, nct6775, "
          "it87, ...).";
  return text;
}

// Walks the view's rows in the order shown.
void ForEachRow(const QAbstractItemModel& model, const QModelIndex& parent,
                const std::function<void(const QModelIndex&)>& f) {
  // Depth first, a row before its children. It walks the model, not what is unfolded on screen, so
  // readings under a folded chip are visited too. The callback must not insert or remove rows,
  // since the walk goes by row numbers.
  for (int r = 0; r < model.rowCount(parent); ++r) {
    const QModelIndex index = model.index(r, 0, parent);
    f(index);
    ForEachRow(model, index, f);
  }
}

}  // namespace

SensorsPage::SensorsPage(MonitorState&, MachineFeed& feed, SensorPreferences* preferences)
    : ui::PropertyPage(kIddSensorsPage), m_feed(feed),
      m_preferences(preferences ? *preferences : SensorPreferences::Instance()),
      m_history(std::make_shared<readings::History>()) {
  // Its widgets are laid out to the room of the tab, which the user may make larger.
  SetFillsTab(true);
  // Subscribed from construction on, not from OnInitDialog, so the history fills before the page
  // has a window. Both callbacks can therefore run with no widgets built, and test for that before
  // touching any.
  m_feedHandle = m_feed.Subscribe([this](const MachineFeed::SamplePtr& s) { OnSample(s); });
  m_preferencesHandle = m_preferences.Subscribe([this] { PreferencesChanged(); });
}

SensorsPage::~SensorsPage() {
  // The callbacks hold `this`, so they are taken back before anything else of the page is torn
  // down. A chart that has already been destroyed has left a null QPointer behind, and deleting
  // null does nothing.
  m_feed.Unsubscribe(m_feedHandle);
  m_preferences.Unsubscribe(m_preferencesHandle);
  // The charts read the page's history: they go with it.
  for (const QPointer<ChartWindow>& chart : m_charts) delete chart.data();
}

bool SensorsPage::OnInitDialog() {
  ui::PropertyPage::OnInitDialog();
  BuildWidgets();
  // A pass that came before the window is shown at once instead of waiting for the next one. If it
  // has readings, BuildWidgets has already given it to the model, and Show sees that through
  // m_applied.
  if (m_last)
    Show(*m_last);
  else
    m_hint->setText(QStringLiteral("Looking for the machine's sensors..."));
  return true;
}

// Widgets, model and proxy are all children of the page's native widget, directly or through the
// view, so Qt frees them with it. The order matters in several places: model filled before the
// view gets it, initial values set before the signals are connected.
void SensorsPage::BuildWidgets() {
  QWidget* page = ui::NativeWidget(*this);
  // The page takes the whole room of its tab, however large the sheet is made.
  if (QWidget* container = page->parentWidget(); container && !container->layout()) {
    // Done only when the container has no layout yet, since a widget can hold just one.
    auto* fit = new QVBoxLayout(container);
    fit->setContentsMargins(0, 0, 0, 0);
    fit->addWidget(page);
  }
  m_filter = new QLineEdit(page);
  m_filter->setObjectName(QStringLiteral("sensorsFilter"));
  m_filter->setPlaceholderText(QStringLiteral("Filter: a sensor, a chip or a feature"));
  m_filter->setClearButtonEnabled(true);
  m_unit = new QComboBox(page);
  m_unit->setObjectName(QStringLiteral("sensorsTemperatureUnit"));
  // The position is the meaning: 0 is Celsius, 1 is Fahrenheit. The handler below and
  // PreferencesChanged count on the same order.
  m_unit->addItems({QStringLiteral("\u00B0C"), QStringLiteral("\u00B0F")});
  // Set before the signal is connected, so showing the stored unit does not store it again.
  m_unit->setCurrentIndex(m_preferences.Temperature() == TemperatureUnit::Fahrenheit ? 1 : 0);
  m_unit->setToolTip(QStringLiteral("The unit of every temperature of the window"));

  // A new window (the sheet made again) starts with new widgets and their own widths.
  m_shownRows = false;
  // m_applied is the address of the pass the model holds. The model made next is empty, so a kept
  // address would make Show skip Apply and leave the tree without rows.
  m_applied = nullptr;
  m_model = new SensorsModel(page);
  // Unit and mutes go in while the model has no rows, ahead of the first Apply.
  m_model->SetTemperatureUnit(m_preferences.Temperature());
  m_model->SetMuted(m_preferences.Muted());
  // The rows read so far go in before the view is given the model: it then lays them out once,
  // not once a chip.
  if (m_last && m_last->AnyReading()) {
    m_model->Apply(*m_last, *m_history);
    m_applied = m_last.get();
  }
  m_proxy = new SensorsFilterModel(page);
  m_proxy->setSourceModel(m_model);
  m_view = new SensorsView(page);
  m_view->setObjectName(QStringLiteral("sensorsTree"));
  m_view->setModel(m_proxy);
  // Opens the chips that are already in the model. The rowsInserted handler further down is
  // connected later and sees just the ones that come after.
  m_view->expandAll();
  m_view->setItemDelegate(new SensorsDelegate(*m_model, m_view));
  m_view->setIconSize(QSize(20, 20));
  // Unsorted until the user picks a column: the board's chip first, each chip's own order.
  m_view->header()->setSortIndicator(-1, Qt::AscendingOrder);
  // Lets a further click on a sorted column clear the indicator, which brings back the Sample's
  // own order.
  m_view->header()->setSortIndicatorClearable(true);
  // Enabling sorting sorts at once by the header's current section, so the indicator had to be set
  // to none (-1) first.
  m_view->setSortingEnabled(true);
  QHeaderView* header = m_view->header();
  // The last column holds the limits; the spare width goes to the last hour's line instead, by its
  // Stretch mode below.
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(40);
  for (int c = 0; c < SensorsModel::kColumnCount; ++c)
    header->setSectionResizeMode(c, c == SensorsModel::kLastHour ? QHeaderView::Stretch
                                                                 : QHeaderView::Interactive);

  m_hint = new QLabel(page);
  m_hint->setObjectName(QStringLiteral("sensorsHint"));
  m_hint->setWordWrap(true);
  m_reason = new QLabel(page);
  m_reason->setObjectName(QStringLiteral("sensorsReason"));
  m_reason->setWordWrap(true);
  m_reason->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  m_reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_reason->hide();

  auto* top = new QHBoxLayout;
  top->addWidget(m_filter, 1);
  top->addWidget(new QLabel(QStringLiteral("Temperatures in"), page));
  top->addWidget(m_unit);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addLayout(top);
  // The view and the reason share one place: both have stretch 1 and Show keeps one of them
  // hidden, so the other fills the room.
  layout->addWidget(m_view, 1);
  layout->addWidget(m_reason, 1);
  layout->addWidget(m_hint);
  page->setMinimumSize(0, 0);

  // In these connections the context object is the proxy or the view of this window. Qt drops them
  // when that object is destroyed, so a window made again does not leave the old one's handlers
  // running.
  QObject::connect(m_filter, &QLineEdit::textChanged, m_proxy,
                   [this](const QString& text) { m_proxy->SetFilterText(text); });
  // The handler just stores the choice. The model takes the new unit in PreferencesChanged, by the
  // same path as a change made elsewhere. A false result means the unit is in force but could not
  // be saved.
  QObject::connect(m_unit, &QComboBox::currentIndexChanged, m_view, [this](int index) {
    if (!m_preferences.SetTemperature(index == 1 ? TemperatureUnit::Fahrenheit
                                                 : TemperatureUnit::Celsius))
      MessageBox("The temperature unit holds until the program ends, but it could not be "
                 "kept: " + m_preferences.Error(), {}, ui::MessageIcon::Exclamation);
  });
  QObject::connect(m_view, &SensorsView::copyRequested, m_view, [this] { CopySelection(); });
  QObject::connect(m_view, &QAbstractItemView::activated, m_view,
                   [this](const QModelIndex& index) { OnActivated(index); });
  // A scroll area reports this position in its viewport's coordinates, so the viewport, not the
  // view, maps it to the screen. exec() returns when the menu closes, and the unique_ptr then
  // frees it.
  QObject::connect(m_view, &QWidget::customContextMenuRequested, m_view, [this](QPoint at) {
    if (const std::unique_ptr<QMenu> menu = MakeContextMenu())
      menu->exec(m_view->viewport()->mapToGlobal(at));
  });
  // Chips open, unless the user folded them: also when a filter brings one back.
  QObject::connect(m_proxy, &QAbstractItemModel::rowsInserted, m_view,
                   [this](const QModelIndex& parent, int first, int last) {
                     // Rows under a chip are readings, which have nothing to unfold.
                     if (parent.isValid()) return;
                     for (int r = first; r <= last; ++r) {
                       const QModelIndex chip = m_proxy->index(r, 0);
                       const std::string name =
                           chip.data(SensorsModel::kChipRole).toString().toStdString();
                       // The view forgets the expansion of a row that is removed, so a chip that a
                       // filter hid and brought back would appear folded. The set of names tells
                       // which ones the user wants that way.
                       if (!m_collapsed.count(name)) m_view->expand(chip);
                     }
                   });
  // Kept by chip name rather than by index, because an index does not outlive its row. The set
  // belongs to the page, so it also outlasts the rows and the window.
  QObject::connect(m_view, &QTreeView::collapsed, m_view, [this](const QModelIndex& chip) {
    m_collapsed.insert(chip.data(SensorsModel::kChipRole).toString().toStdString());
  });
  QObject::connect(m_view, &QTreeView::expanded, m_view, [this](const QModelIndex& chip) {
    m_collapsed.erase(chip.data(SensorsModel::kChipRole).toString().toStdString());
  });
}

void SensorsPage::OnSample(const MachineFeed::SamplePtr& sample) {
  if (!sample) return;
  // The time of the first pass, set once. Charts are given it as their start, and OpenChart opens
  // none until it exists.
  if (!m_start) m_start = sample->time;
  // Before the charts and the model, which both read the history: Apply expects this pass to be in
  // it already.
  m_history->Add(*sample);
  // Holding the pointer keeps the pass alive for Find and for a window that is built later.
  m_last = sample;
  for (const QPointer<ChartWindow>& chart : m_charts)
    if (chart) chart->Append(*sample);
  // Without a window, the history and the open charts still move on; OnInitDialog shows the latest
  // pass when the page appears.
  if (HasWindow() && m_model) Show(*sample);
}

void SensorsPage::Show(const readings::Sample& sample) {
  // With nothing read, the explanation replaces the tree. The model is not touched: its rows stay,
  // hidden with the view, until a pass with a reading updates them.
  if (!sample.AnyReading()) {
    m_view->hide();
    m_filter->setEnabled(false);
    m_hint->hide();
    m_reason->setText(QString::fromStdString(NoReadingsText(sample)));
    m_reason->show();
    return;
  }
  m_reason->hide();
  m_view->show();
  m_hint->show();
  m_filter->setEnabled(true);
  // None, NotWanted and ServedByKernel leave the plain usage hint; in any other state the board's
  // own text is put in front of it, while the other chips' rows are shown as usual.
  const readings::Missing board = sample.boardState.missing;
  const bool boardMissing = board != readings::Missing::None &&
                            board != readings::Missing::NotWanted &&
                            board != readings::Missing::ServedByKernel;
  const QString hint =
      boardMissing
          ? QString::fromStdString("No motherboard chip: " + sample.boardState.Text() + ". ") +
                kUsageHint
          : QString::fromLatin1(kUsageHint);
  if (m_hint->text() != hint) m_hint->setText(hint);
  const int chipsBefore = m_model->rowCount();
  // Skips a pass that BuildWidgets has just put in.
  if (m_applied != &sample) m_model->Apply(sample, *m_history);
  m_applied = &sample;
  // rowCount() without a parent counts chips, so the columns are measured again when the number of
  // chips changes, not on each pass.
  if (!m_shownRows || m_model->rowCount() != chipsBefore) FitColumns();
  // Set after FitColumns, which reads it to tell the first fit from later ones.
  m_shownRows = true;
}

void SensorsPage::FitColumns() {
  // Wide enough for what the cells hold, never narrower than the user made them; the line of
  // the last hour takes the rest.
  const QFontMetrics fm(m_view->font());
  // Each distinct text measured once: chips of a kind repeat their labels and limits.
  QSet<QString> labels, limitTexts, figures;
  // Measures the model's rows, not the proxy's, so typing in the filter does not change the
  // widths.
  for (const SensorsModel::ChipRow& chip : m_model->Chips()) {
    for (const SensorsModel::ReadingRow& row : chip.readings) {
      labels.insert(QString::fromStdString(row.label));
      limitTexts.insert(m_model->LimitsText(row));
      // Figures by their shape: digits are of one width in the fonts the page uses.
      QString figure = m_model->ValueText(row);
      // "+3.312 V" and "+3.308 V" both become "+0.000 V" and are measured once.
      for (QChar& c : figure)
        if (c.isDigit()) c = '0';
      figures.insert(figure);
    }
  }
  // Starts from the column's title, so an empty set still leaves room for the header.
  const auto widest = [&](const QSet<QString>& texts, const QString& title) {
    int width = fm.horizontalAdvance(title);
    for (const QString& text : texts) width = std::max(width, fm.horizontalAdvance(text));
    return width;
  };
  const int label = widest(labels, QStringLiteral("Sensor"));
  const int limits = widest(limitTexts, QStringLiteral("Limits"));
  // A digit wider than now, so that the next passes' figures fit as well.
  const int figure = widest(figures, QStringLiteral("Highest")) + fm.horizontalAdvance('0');
  const int pad = 2 * m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 12;
  // The first rows set the widths; later ones only widen a column that has become too narrow.
  const bool first = !m_shownRows;
  // After the first fit, a column 90 wide that needs 84 stays at 90, and one that needs 97 grows
  // to 97. The first fit sets the width either way.
  const auto grow = [&](int column, int width) {
    if (first || m_view->columnWidth(column) < width) m_view->setColumnWidth(column, width);
  };
  // A reading's row is indented twice: its chip's level and its own.
  grow(SensorsModel::kSensor,
       2 * m_view->indentation() + m_view->iconSize().width() + 6 + label + pad);
  // One width for all three, taken from the current values, so the figures line up alike.
  for (int c : {SensorsModel::kCurrent, SensorsModel::kLowest, SensorsModel::kHighest})
    grow(c, figure + pad);
  grow(SensorsModel::kLimits, limits + pad);
}

// The result points into m_last, so it is good until the next pass replaces it; callers use it at
// once and keep the key instead. nullptr means the reading is not in the latest pass, even if the
// history still has it.
const readings::SampleReading* SensorsPage::Find(const readings::ReadingKey& key) const {
  if (!m_last) return nullptr;
  for (const readings::ChipSample& chip : m_last->chips) {
    if (chip.chip.name != key.chip) continue;
    for (const readings::SampleReading& r : chip.readings)
      if (r.key.feature == key.feature) return &r;
  }
  return nullptr;
}

SensorsModel* SensorsPage::Model() const { return m_model; }
SensorsFilterModel* SensorsPage::Proxy() const { return m_proxy; }
SensorsView* SensorsPage::View() const { return m_view; }
QLineEdit* SensorsPage::FilterBox() const { return m_filter; }
QComboBox* SensorsPage::UnitBox() const { return m_unit; }
QLabel* SensorsPage::Hint() const { return m_hint; }
QLabel* SensorsPage::Reason() const { return m_reason; }

// Leaves out charts whose window has been destroyed. Their empty entries stay in m_charts until
// OpenChart clears them.
std::vector<ChartWindow*> SensorsPage::Charts() const {
  std::vector<ChartWindow*> charts;
  for (const QPointer<ChartWindow>& chart : m_charts)
    if (chart) charts.push_back(chart);
  return charts;
}

// Invalid when no model exists yet, and also when the filter hides the row.
QModelIndex SensorsPage::ViewIndexOf(const readings::ReadingKey& key, int column) const {
  if (!m_model) return {};
  return m_proxy->mapFromSource(m_model->IndexOf(key, column));
}

std::vector<readings::ReadingKey> SensorsPage::SelectedReadings() const {
  std::vector<readings::ReadingKey> keys;
  if (!m_view) return keys;
  // Walking the rows gives the keys in the order shown, where the selection model would give them
  // in the order they were picked. The context menu relies on it: the first key decides what it
  // offers. A selected chip's row adds no key.
  ForEachRow(*m_proxy, {}, [&](const QModelIndex& index) {
    if (!m_view->selectionModel()->isRowSelected(index.row(), index.parent())) return;
    if (const SensorsModel::ReadingRow* row = m_model->ReadingAt(m_proxy->mapToSource(index)))
      keys.push_back(row->key);
  });
  return keys;
}

// Each reading is tried on the chart opened last in this call. Two temperatures and then a fan
// give two charts: the second temperature joins the first, the fan is refused and starts another.
// Readings that are gone or cannot be graphed are passed over. Returns the last chart opened, or
// nullptr if there was none.
ChartWindow* SensorsPage::OpenChart(const std::vector<readings::ReadingKey>& keys) {
  if (!m_start || !HasWindow()) return nullptr;
  ChartWindow* chart = nullptr;
  for (const readings::ReadingKey& key : keys) {
    const readings::SampleReading* reading = Find(key);
    if (!reading || !reading->graphed) continue;
    if (chart && chart->AddReading(*reading)) continue;
    // The first reading, or one of another unit: a chart of its own. Its parent is the window
    // of the page, whose modality it then shares, and with which it goes.
    m_charts.erase(std::remove(m_charts.begin(), m_charts.end(), nullptr), m_charts.end());
    // Owned by its parent window. The list holds QPointers, so whichever goes first, the page or
    // that window, the chart is deleted once.
    chart = new ChartWindow(m_history, *m_start, m_preferences, ui::NativeWidget(*this)->window());
    chart->AddReading(*reading);
    m_charts.emplace_back(chart);
    chart->show();
  }
  return chart;
}

void SensorsPage::AddToChart(ChartWindow* chart, const std::vector<readings::ReadingKey>& keys) {
  // Readings the chart refuses are collected and opened in charts of their own. With a null chart,
  // closed while the menu was open, that is all of them.
  std::vector<readings::ReadingKey> others;
  for (const readings::ReadingKey& key : keys) {
    const readings::SampleReading* reading = Find(key);
    if (!reading || !reading->graphed) continue;
    if (!chart || !chart->AddReading(*reading)) others.push_back(key);
  }
  if (chart) {
    chart->raise();
    chart->activateWindow();
  }
  if (!others.empty()) OpenChart(others);
}

void SensorsPage::SetMuted(const std::vector<readings::ReadingKey>& keys, bool muted) {
  bool saved = true;
  // The call stands left of &&, so it runs for every key even after one failed to save; the other
  // way round, the first failure would leave the rest unchanged. One message then covers them all.
  for (const readings::ReadingKey& key : keys) saved = m_preferences.SetMuted(key, muted) && saved;
  if (!saved)
    MessageBox("The readings stay " + std::string(muted ? "muted" : "unmuted") +
                   " until the program ends, but this could not be kept: " +
                   m_preferences.Error(),
               {}, ui::MessageIcon::Exclamation);
}

QString SensorsPage::CopySelection() {
  QStringList lines;
  if (!m_view) return {};
  ForEachRow(*m_proxy, {}, [&](const QModelIndex& index) {
    if (!m_view->selectionModel()->isRowSelected(index.row(), index.parent())) return;
    const QModelIndex source = m_proxy->mapToSource(index);
    const SensorsModel::ReadingRow* row = m_model->ReadingAt(source);
    // A chip's own row is copied as its title alone.
    if (!row) {
      lines << source.data().toString();
      return;
    }
    QStringList cells{QString::fromStdString(row->key.chip)};
    // A reading's line has six cells parted by tabs: chip, sensor, current, lowest, highest and
    // limits. The last hour is a drawing and has no text to copy.
    for (int c = SensorsModel::kSensor; c < SensorsModel::kColumnCount; ++c)
      if (c != SensorsModel::kLastHour)
        cells << m_model->data(m_model->index(source.row(), c, source.parent())).toString();
    lines << cells.join('\t');
  });
  const QString text = lines.join('\n');
  // With nothing selected, the clipboard keeps what it had.
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
  return text;
}

std::unique_ptr<QMenu> SensorsPage::MakeContextMenu() {
  if (!m_view) return nullptr;
  // The actions capture copies of these keys, so they act on what was selected when the menu was
  // made, even if a pass changes the rows while it is open.
  const std::vector<readings::ReadingKey> keys = SelectedReadings();
  std::vector<readings::ReadingKey> graphed;
  for (const readings::ReadingKey& key : keys)
    if (const readings::SampleReading* r = Find(key); r && r->graphed) graphed.push_back(key);
  auto menu = std::make_unique<QMenu>(m_view);
  if (!graphed.empty()) {
    QAction* open = menu->addAction(graphed.size() == 1 ? QStringLiteral("Open chart")
                                                        : QStringLiteral("Open chart of these"));
    open->setObjectName(QStringLiteral("openChart"));
    QObject::connect(open, &QAction::triggered, m_view, [this, graphed] { OpenChart(graphed); });
    QMenu* add = menu->addMenu(QStringLiteral("Add to chart"));
    add->menuAction()->setObjectName(QStringLiteral("addToChart"));
    // Find cannot return null here: graphed holds just the keys it found a moment ago in the same
    // pass. The first reading's type picks the charts offered; those of another type are sorted
    // out in AddToChart.
    const kernel::FeatureType type = Find(graphed.front())->type;
    for (ChartWindow* chart : Charts()) {
      if (!chart->Accepts(type)) continue;
      QAction* to = add->addAction(chart->windowTitle());
      // A QPointer, since the chart may be closed before the action is chosen; AddToChart then
      // gets null and opens a new one.
      QObject::connect(to, &QAction::triggered, m_view, [this, chart = QPointer<ChartWindow>(chart),
                                                         graphed] { AddToChart(chart, graphed); });
    }
    // Greyed out when no open chart accepts the type.
    add->setEnabled(!add->isEmpty());
  }
  if (!keys.empty()) {
    // The first reading decides for all. If it is muted and the second is not, the menu says
    // "Unmute alerts" and both end up unmuted.
    const bool muted = m_preferences.IsMuted(keys.front());
    QAction* mute = menu->addAction(muted ? QStringLiteral("Unmute alerts")
                                          : QStringLiteral("Mute alerts"));
    mute->setObjectName(QStringLiteral("mute"));
    QObject::connect(mute, &QAction::triggered, m_view,
                     [this, keys, muted] { SetMuted(keys, !muted); });
  }
  if (!menu->isEmpty()) menu->addSeparator();
  QAction* copy = menu->addAction(QStringLiteral("Copy"));
  copy->setObjectName(QStringLiteral("copy"));
  copy->setShortcut(QKeySequence::Copy);
  // Asks for any selection, not for readings, because a chip's row can be copied too.
  copy->setEnabled(m_view->selectionModel()->hasSelection());
  QObject::connect(copy, &QAction::triggered, m_view, [this] { CopySelection(); });
  return menu;
}

void SensorsPage::OnActivated(const QModelIndex& index) {
  const SensorsModel::ReadingRow* row = m_model->ReadingAt(m_proxy->mapToSource(index));
  // Activating a chip's row opens nothing here.
  if (!row || !row->graphed) return;
  // Its own chart again, if one is open: to the front.
  for (ChartWindow* chart : Charts()) {
    // A chart counts as the reading's own when that is its single curve; a reading that shares a
    // chart with others still gets a new one.
    if (chart->CurveCount() == 1 && chart->Has(row->key)) {
      // Brings back a minimised window, which raise() alone would not do.
      chart->showNormal();
      chart->raise();
      chart->activateWindow();
      return;
    }
  }
  OpenChart({row->key});
}

void SensorsPage::PreferencesChanged() {
  if (!m_model) return;
  m_model->SetMuted(m_preferences.Muted());
  m_model->SetTemperatureUnit(m_preferences.Temperature());
  const int unit = m_preferences.Temperature() == TemperatureUnit::Fahrenheit ? 1 : 0;
  // When the box itself started the change, its index already matches. When it came from
  // elsewhere, moving the box runs its handler once more, with the unit the preferences already
  // hold.
  if (m_unit->currentIndex() != unit) m_unit->setCurrentIndex(unit);
  // Another unit can need more room: 38.0 °C becomes 100.4 °F, a digit longer. Once rows have been
  // shown, going back does not narrow the columns.
  FitColumns();
}

}  // namespace monitor
