// The Fans page: its widgets, what each list from the service changes in them, and the requests
// its buttons send.
#include "fanspage.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "curve_edit.h"
#include "curveeditor.h"
#include "nativewidget.h"
#include "resources/resource_ids.h"
#include "sensorworker.h"

namespace monitor {

const std::vector<std::string> FansPage::kNoProfiles;

namespace {

constexpr int kKeyRole = Qt::UserRole + 1;

// A curve of the list as the editor shows it: its points, the temperatures it follows.
struct CurveShown {
  std::vector<fans::CurvePoint> points;
  std::vector<std::string> sensors;
  double hysteresis = 0;
  std::string note;  // why the editor shows another curve than the one in force
};

const fans::CurveConfig* FindCurve(const fans::wire::ListDocument& list, const std::string& name) {
  for (const fans::CurveConfig& c : list.curves)
    if (c.name == name) return &c;
  return nullptr;
}

std::optional<CurveShown> ShownCurve(const fans::wire::ListDocument& list, const std::string& name) {
  const fans::CurveConfig* curve = FindCurve(list, name);
  if (!curve) return std::nullopt;
  CurveShown shown;
  switch (curve->kind) {
    case fans::CurveKind::Points:
      shown.points = curve->points;
      shown.sensors = {curve->sensor};
      shown.hysteresis = curve->hysteresis;
      break;
    case fans::CurveKind::Max:
      // The largest of several curves: one set of points over all their temperatures.
      for (const std::string& part : curve->curves) {
        const fans::CurveConfig* p = FindCurve(list, part);
        if (!p || p->sensor.empty()) continue;
        if (std::find(shown.sensors.begin(), shown.sensors.end(), p->sensor) == shown.sensors.end())
          shown.sensors.push_back(p->sensor);
        if (shown.points.empty() && p->kind == fans::CurveKind::Points) {
          shown.points = p->points;
          shown.hysteresis = p->hysteresis;
        } else if (p->kind != fans::CurveKind::Points || p->points.size() != shown.points.size()) {
          shown.note = "The largest of curves " + name + " is made of; Apply makes it one curve over these temperatures.";
        }
      }
      break;
    case fans::CurveKind::Pid: {
      char buf[160];
      std::snprintf(buf, sizeof buf, "PID to %.0f \u00B0C: Apply makes it a curve of these points.", curve->target);
      shown.note = buf;
      shown.sensors = {curve->sensor};
      break;
    }
  }
  return shown;
}

// A first curve for a fan that has none: from its stop duty to full.
std::vector<fans::CurvePoint> FirstCurve(double stop) {
  const double low = std::max(stop, 30.0);
  return {{35, low}, {55, std::max(low, 60.0)}, {75, 100}};
}

QString Percent(double v) { return QStringLiteral("%1 %").arg(v, 0, 'f', 0); }

void SetMessage(QLabel* label, const std::string& text) {
  if (!label) return;
  label->setText(QString::fromStdString(text));
  label->setVisible(!text.empty());
}

}  // namespace

std::string ReadOnlyText(const std::string& changeGroup) {
  if (changeGroup.empty()) return "Only root may change fan control; this window shows it read-only.";
  return "Only root and members of the group " + changeGroup + " may change fan control: sudo usermod -aG " +
         changeGroup + " $USER, then log in again.";
}

std::optional<int> CalibrationProgress(const std::string& text) {
  auto duty = [&](const char* prefix) -> std::optional<double> {
    const size_t n = std::char_traits<char>::length(prefix);
    if (text.compare(0, n, prefix) != 0) return std::nullopt;
    return std::atof(text.c_str() + n);
  };
  // The service's steps: the top speed at full duty, down until the fan stands, then up from
  // standstill until it starts.
  if (text.rfind("started", 0) == 0) return 2;
  if (text.rfind("top speed", 0) == 0) return 10;
  if (auto d = duty("lowering: ")) return 10 + static_cast<int>((100 - *d) / 2);
  if (text.rfind("waiting for the fan", 0) == 0) return 62;
  if (auto d = duty("raising from standstill: ")) return std::min(99, 65 + static_cast<int>(*d * 0.35));
  return std::nullopt;
}

FansPage::FansPage(MonitorState&, MachineFeed& feed, std::string socket)
    : ui::PropertyPage(kIddFansPage),
      m_feed(feed),
      m_socket(socket.empty() ? FanServiceSocket() : std::move(socket)),
      m_self(std::make_shared<FansPage*>(this)) {
  SetFillsTab(true);
  m_feedHandle = m_feed.Subscribe([this](const MachineFeed::SamplePtr& s) { OnSample(s); });
}

FansPage::~FansPage() {
  m_feed.Unsubscribe(m_feedHandle);
  m_self.reset();
}

FansModel* FansPage::Model() const { return m_model; }
QTreeView* FansPage::View() const { return m_view; }
CurveEditor* FansPage::Editor() const { return m_editor; }
QLabel* FansPage::Status() const { return m_status; }

void FansPage::SetProfilesListener(std::function<void(const std::vector<std::string>&, const std::string&)> listener) {
  m_profilesListener = std::move(listener);
  if (m_profilesListener && m_list) m_profilesListener(m_list->profiles, m_list->profile);
}

bool FansPage::OnInitDialog() {
  ui::PropertyPage::OnInitDialog();
  BuildWidgets();
  if (m_list || m_problem) ShowState();
  else SetMessage(m_status, "Asking the hardware service for the fans...");
  Refresh();
  return true;
}

void FansPage::BuildWidgets() {
  QWidget* page = ui::NativeWidget(*this);
  if (QWidget* container = page->parentWidget(); container && !container->layout()) {
    auto* fit = new QVBoxLayout(container);
    fit->setContentsMargins(0, 0, 0, 0);
    fit->addWidget(page);
  }
  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  m_status = new QLabel(page);
  named(m_status, "fansStatus");
  m_status->setWordWrap(true);
  m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_status->hide();
  m_profile = new QComboBox(page);
  named(m_profile, "fansProfile");
  m_profile->setToolTip(QStringLiteral("The profile switches every fan at once"));
  m_profileMessage = new QLabel(page);
  named(m_profileMessage, "fansProfileMessage");
  m_profileMessage->setWordWrap(true);

  m_model = new FansModel(page);
  m_view = new QTreeView(page);
  named(m_view, "fansTable");
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setAllColumnsShowFocus(true);
  m_view->setSelectionMode(QAbstractItemView::SingleSelection);
  m_view->setModel(m_model);
  m_view->header()->setStretchLastSection(false);
  m_view->header()->setSectionResizeMode(FansModel::Temperature, QHeaderView::Stretch);
  for (int c : {FansModel::Fan, FansModel::Mode, FansModel::Duty, FansModel::Target, FansModel::Rpm,
                FansModel::Control, FansModel::Alarm})
    m_view->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);

  m_editorBox = new QGroupBox(QStringLiteral("Control"), page);
  named(m_editorBox, "fansEditor");
  m_editor = new CurveEditor(m_editorBox);
  named(m_editor, "fansCurve");
  m_editor->setToolTip(QStringLiteral(
      "Drag a point; double-click to add one, right-click to remove it. Keyboard: arrows move the "
      "selected point (Shift: by 5), Page Up/Down select, Insert adds, Delete removes."));
  m_pointsMessage = new QLabel(m_editorBox);
  named(m_pointsMessage, "fansPointsMessage");

  m_modeCurve = new QRadioButton(QStringLiteral("&Curve"), m_editorBox);
  named(m_modeCurve, "fansModeCurve");
  m_modeFixed = new QRadioButton(QStringLiteral("Fi&xed duty"), m_editorBox);
  named(m_modeFixed, "fansModeFixed");
  m_modeFirmware = new QRadioButton(QStringLiteral("&Hand back to firmware"), m_editorBox);
  named(m_modeFirmware, "fansModeFirmware");
  m_modes = new QButtonGroup(m_editorBox);
  m_modes->addButton(m_modeCurve);
  m_modes->addButton(m_modeFixed);
  m_modes->addButton(m_modeFirmware);

  m_sources = new QListWidget(m_editorBox);
  named(m_sources, "fansSources");
  m_sources->setToolTip(QStringLiteral("The temperatures the curve follows: with several, the largest duty wins"));
  m_sensorMessage = new QLabel(m_editorBox);
  named(m_sensorMessage, "fansSensorMessage");
  m_hysteresis = new QDoubleSpinBox(m_editorBox);
  named(m_hysteresis, "fansHysteresis");
  m_hysteresis->setRange(0, 30);
  m_hysteresis->setDecimals(0);
  m_hysteresis->setSuffix(QStringLiteral(" \u00B0C"));
  m_hysteresis->setToolTip(QStringLiteral("How many degrees a falling temperature lags behind a rising one"));
  m_hysteresisMessage = new QLabel(m_editorBox);
  named(m_hysteresisMessage, "fansHysteresisMessage");
  m_limits = new QLabel(m_editorBox);
  named(m_limits, "fansLimits");
  m_limits->setWordWrap(true);
  m_fixed = new QSlider(Qt::Horizontal, m_editorBox);
  named(m_fixed, "fansFixedDuty");
  m_fixed->setRange(0, 100);
  m_fixed->setPageStep(10);
  m_fixedValue = new QLabel(QStringLiteral("0 %"), m_editorBox);
  named(m_fixedValue, "fansFixedValue");
  m_fixedValue->setMinimumWidth(m_fixedValue->fontMetrics().horizontalAdvance(QStringLiteral("100 %")));

  m_apply = new QPushButton(QStringLiteral("&Apply"), m_editorBox);
  named(m_apply, "fansApply");
  m_revert = new QPushButton(QStringLiteral("&Revert"), m_editorBox);
  named(m_revert, "fansRevert");
  m_applyMessage = new QLabel(m_editorBox);
  named(m_applyMessage, "fansApplyMessage");
  m_calibrate = new QPushButton(QStringLiteral("Ca&librate"), m_editorBox);
  named(m_calibrate, "fansCalibrate");
  m_calibrate->setToolTip(QStringLiteral("Measure the fan's start, stop and top duty; the fan is given back afterwards"));
  m_cancelCalibration = new QPushButton(QStringLiteral("Cancel"), m_editorBox);
  named(m_cancelCalibration, "fansCancelCalibration");
  m_progress = new QProgressBar(m_editorBox);
  named(m_progress, "fansCalibrationProgress");
  m_progress->setRange(0, 100);
  m_calibrationText = new QLabel(m_editorBox);
  named(m_calibrationText, "fansCalibrationText");
  for (QLabel* message : {m_pointsMessage.data(), m_sensorMessage.data(), m_hysteresisMessage.data(),
                          m_applyMessage.data(), m_profileMessage.data()}) {
    message->setWordWrap(true);
    message->setStyleSheet(QStringLiteral("color: #b00000"));
    message->hide();
  }
  m_calibrationText->setWordWrap(true);

  // Layout: the table above, the selected fan's control below; the splitter shares the height.
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(QStringLiteral("&Profile:"), page));
  static_cast<QLabel*>(top->itemAt(0)->widget())->setBuddy(m_profile);
  top->addWidget(m_profile);
  top->addWidget(m_profileMessage, 1);
  top->addStretch(1);

  auto* left = new QVBoxLayout;
  left->addWidget(m_editor, 1);
  left->addWidget(m_pointsMessage);
  auto* right = new QVBoxLayout;
  right->addWidget(m_modeCurve);
  auto* sourcesLabel = new QLabel(QStringLiteral("&Temperatures (the largest duty wins):"), m_editorBox);
  sourcesLabel->setBuddy(m_sources);
  right->addWidget(sourcesLabel);
  m_sources->setMaximumHeight(m_sources->fontMetrics().height() * 7);
  right->addWidget(m_sources);
  right->addWidget(m_sensorMessage);
  auto* hyst = new QHBoxLayout;
  auto* hystLabel = new QLabel(QStringLiteral("H&ysteresis:"), m_editorBox);
  hystLabel->setBuddy(m_hysteresis);
  hyst->addWidget(hystLabel);
  hyst->addWidget(m_hysteresis);
  hyst->addStretch(1);
  right->addLayout(hyst);
  right->addWidget(m_hysteresisMessage);
  right->addWidget(m_limits);
  right->addWidget(m_modeFixed);
  auto* fixed = new QHBoxLayout;
  fixed->addWidget(m_fixed, 1);
  fixed->addWidget(m_fixedValue);
  right->addLayout(fixed);
  right->addWidget(m_modeFirmware);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_apply);
  buttons->addWidget(m_revert);
  buttons->addStretch(1);
  right->addLayout(buttons);
  right->addWidget(m_applyMessage);
  auto* calibration = new QHBoxLayout;
  calibration->addWidget(m_calibrate);
  calibration->addWidget(m_progress, 1);
  calibration->addWidget(m_cancelCalibration);
  right->addLayout(calibration);
  right->addWidget(m_calibrationText);
  right->addStretch(1);
  auto* rightBox = new QWidget(m_editorBox);
  rightBox->setLayout(right);
  rightBox->setMinimumWidth(260);
  rightBox->setMaximumWidth(360);
  right->setContentsMargins(0, 0, 0, 0);
  auto* editorLayout = new QHBoxLayout(m_editorBox);
  editorLayout->addLayout(left, 1);
  editorLayout->addWidget(rightBox);

  auto* splitter = new QSplitter(Qt::Vertical, page);
  named(splitter, "fansSplitter");
  splitter->addWidget(m_view);
  splitter->addWidget(m_editorBox);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 3);
  splitter->setChildrenCollapsible(false);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(m_status);
  layout->addLayout(top);
  layout->addWidget(splitter, 1);

  QObject::connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, m_view,
                   [this] { OnSelection(); });
  QObject::connect(m_editor, &CurveEditor::Edited, m_editor, [this] {
    if (!m_modeCurve->isChecked()) m_modeCurve->setChecked(true);
    OnEdited();
  });
  QObject::connect(m_modes, &QButtonGroup::buttonToggled, m_modes, [this](QAbstractButton*, bool on) {
    if (on) OnEdited();
  });
  QObject::connect(m_sources, &QListWidget::itemChanged, m_sources, [this] {
    if (!m_modeCurve->isChecked()) m_modeCurve->setChecked(true);
    OnEdited();
  });
  QObject::connect(m_hysteresis, &QDoubleSpinBox::valueChanged, m_hysteresis, [this](double v) {
    m_editor->SetHysteresis(v);
    OnEdited();
  });
  QObject::connect(m_fixed, &QSlider::valueChanged, m_fixed, [this](int v) {
    m_fixedValue->setText(Percent(v));
    if (!m_loading && !m_modeFixed->isChecked()) m_modeFixed->setChecked(true);
    OnEdited();
  });
  QObject::connect(m_apply, &QPushButton::clicked, m_apply, [this] { ApplyEdits(); });
  QObject::connect(m_revert, &QPushButton::clicked, m_revert, [this] { OnRevert(); });
  QObject::connect(m_calibrate, &QPushButton::clicked, m_calibrate, [this] { OnCalibrate(); });
  QObject::connect(m_cancelCalibration, &QPushButton::clicked, m_cancelCalibration, [this] { OnCancelCalibration(); });
  QObject::connect(m_profile, &QComboBox::activated, m_profile, [this](int index) {
    const QString name = m_profile->itemData(index).toString();
    if (!name.isEmpty() && (!m_list || name.toStdString() != m_list->profile)) SwitchProfile(name.toStdString());
  });
  UpdateEnabled();
}

void FansPage::Ask(fans::wire::Request request, std::function<void(const FanReply&)> done) {
  ++m_pending;
  auto reply = std::make_shared<FanReply>();
  SensorWorker::Instance().Post(
      [reply, socket = m_socket, request = std::move(request)] { *reply = AskFanService(socket, request); },
      [self = std::weak_ptr<FansPage*>(m_self), reply, done = std::move(done)] {
        const std::shared_ptr<FansPage*> page = self.lock();
        if (!page) return;
        --(*page)->m_pending;
        done(*reply);
      });
}

void FansPage::Refresh() {
  if (m_listing) return;
  m_listing = true;
  ++m_pending;
  auto reply = std::make_shared<FanListReply>();
  SensorWorker::Instance().Post([reply, socket = m_socket] { *reply = ListFans(socket); },
                                [self = std::weak_ptr<FansPage*>(m_self), reply] {
                                  const std::shared_ptr<FansPage*> page = self.lock();
                                  if (!page) return;
                                  FansPage& p = **page;
                                  --p.m_pending;
                                  p.m_listing = false;
                                  p.ApplyList(*reply);
                                });
}

void FansPage::OnSample(const MachineFeed::SamplePtr& sample) {
  m_sample = sample;
  if (m_sources && !m_loading) FillSources(ChosenSources());
  Refresh();
}

void FansPage::ApplyList(const FanListReply& reply) {
  if (reply.list) {
    m_list = reply.list;
    m_problem.reset();
  } else {
    m_list.reset();
    m_problem = reply.reply;
  }
  const std::vector<std::string> profiles = m_list ? m_list->profiles : std::vector<std::string>{};
  const std::string profile = m_list ? m_list->profile : std::string();
  if (profiles != m_lastProfiles || profile != m_lastProfile) {
    m_lastProfiles = profiles;
    m_lastProfile = profile;
    if (m_profilesListener) m_profilesListener(profiles, profile);
  }
  if (m_view) ShowState();
}

void FansPage::ShowState() {
  if (!m_list) {
    m_model->Clear();
    const bool noService = m_problem && m_problem->kind == FanReplyKind::NoService;
    SetMessage(m_status, noService ? kNoServiceText : m_problem ? m_problem->text : "");
    if (m_problem) m_status->setToolTip(QString::fromStdString(m_problem->text));
    m_editing.clear();
    m_dirty = false;
    {
      const QSignalBlocker block(m_profile);
      m_profile->clear();
    }
    UpdateEnabled();
    return;
  }
  m_model->Apply(*m_list);
  std::string status;
  if (m_list->outputs.empty())
    status = "The service finds no fan output on this machine: the firmware's own fan control is the only one "
             "here (docs/fans.md: when a board has no outputs).";
  else if (m_list->readOnly)
    status = ReadOnlyText(m_list->changeGroup);
  SetMessage(m_status, status);
  m_status->setToolTip({});
  {
    // Made anew only when the profiles change: an open box stays open from tick to tick.
    QStringList names;
    if (m_list->profile.empty()) names << QString();
    for (const std::string& p : m_list->profiles) names << QString::fromStdString(p);
    QStringList shown;
    for (int i = 0; i < m_profile->count(); ++i) shown << m_profile->itemData(i).toString();
    const QSignalBlocker block(m_profile);
    if (names != shown) {
      m_profile->clear();
      for (const QString& name : names)
        m_profile->addItem(name.isEmpty() ? QStringLiteral("(each fan's own control)") : name, name);
    }
    m_profile->setCurrentIndex(std::max(0, m_profile->findData(QString::fromStdString(m_list->profile))));
  }
  // The first configured fan is selected when none is.
  if (m_editing.empty() || m_model->RowOf(m_editing) < 0) {
    int row = -1;
    for (size_t i = 0; i < m_list->outputs.size() && row < 0; ++i)
      if (!m_list->outputs[i].fan.empty()) row = static_cast<int>(i);
    if (row < 0 && !m_list->outputs.empty()) row = 0;
    m_editing.clear();
    if (row >= 0) m_view->setCurrentIndex(m_model->index(row, 0));
  } else {
    LoadEditor(true);
  }
  UpdateEnabled();
}

const fans::FanStatus* FansPage::Current() const {
  if (!m_list) return nullptr;
  for (const fans::FanStatus& s : m_list->outputs)
    if (s.output == m_editing) return &s;
  return nullptr;
}

void FansPage::OnSelection() {
  const QModelIndex current = m_view->currentIndex();
  const std::string output = current.isValid() ? m_model->data(current, FansModel::kOutputRole).toString().toStdString() : "";
  if (output == m_editing) return;
  m_editing = output;
  m_dirty = false;
  ClearMessages();
  LoadEditor(false);
  UpdateEnabled();
}

void FansPage::LoadEditor(bool keepEdits) {
  const fans::FanStatus* s = Current();
  if (!s) return;
  m_loading = true;
  m_editorBox->setTitle(QString::fromStdString(s->fan.empty() ? s->output : s->fan + " (" + s->output + ")"));
  const fans::FanSettings settings = s->settings.value_or(fans::FanSettings{});
  m_editor->SetBounds(settings.start, settings.stop, settings.top, settings.neverStop);
  m_editor->SetStepLimit(settings.step);
  // The live point is where the fan is: the temperature that drives it and the duty it holds.
  m_editor->SetOperatingPoint(s->celsius, s->target, s->sensor.empty() ? std::nullopt : s->duty);
  std::string limits;
  if (s->settings) {
    char buf[200];
    std::snprintf(buf, sizeof buf, "Start %.0f %%, stop %.0f %%, top %.0f %%; step limit %.0f %% a tick; fail-safe %.0f %%%s",
                  settings.start, settings.stop, settings.top, settings.step, settings.failsafe,
                  settings.neverStop ? "; never stops" : "");
    limits = buf;
  } else {
    limits = "Not in the fan configuration: name it in /etc/mbsense/fans.toml to control it.";
  }
  m_limits->setText(QString::fromStdString(limits));
  if (!keepEdits || !m_dirty) {
    m_dirty = false;
    const std::string& control = s->control;
    std::optional<CurveShown> shown;
    if (control == "firmware" || s->fan.empty()) {
      m_modeFirmware->setChecked(true);
    } else if (!control.empty() && control.back() == '%') {
      m_modeFixed->setChecked(true);
      m_fixed->setValue(static_cast<int>(std::lround(std::atof(control.c_str()))));
    } else {
      m_modeCurve->setChecked(true);
      shown = ShownCurve(*m_list, control);
    }
    if (!shown) {
      shown = CurveShown{};
      if (!s->sensor.empty()) shown->sensors = {s->sensor};
    }
    if (shown->points.empty()) shown->points = FirstCurve(settings.stop);
    m_editor->SetPoints(shown->points);
    m_hysteresis->setValue(shown->hysteresis);
    m_editor->SetHysteresis(shown->hysteresis);
    if (!(control == "firmware" || (!control.empty() && control.back() == '%')))
      m_fixed->setValue(static_cast<int>(std::lround(s->duty.value_or(settings.failsafe))));
    m_fixedValue->setText(Percent(m_fixed->value()));
    FillSources(shown->sensors);
    if (!shown->note.empty()) {
      m_applyMessage->setStyleSheet({});
      SetMessage(m_applyMessage, shown->note);
    }
  }
  // Calibration: its progress while it runs, its outcome afterwards.
  const std::optional<int> progress = CalibrationProgress(s->calibration);
  m_progress->setVisible(progress.has_value());
  m_cancelCalibration->setVisible(progress.has_value());
  if (progress) m_progress->setValue(*progress);
  m_calibrationText->setText(QString::fromStdString(s->calibration));
  m_calibrationText->setVisible(!s->calibration.empty());
  m_loading = false;
}

void FansPage::FillSources(const std::vector<std::string>& chosen) {
  const bool wasLoading = m_loading;
  m_loading = true;
  const QSignalBlocker block(m_sources);
  // Every temperature of the machine, those chosen first; a chosen one this window does not
  // read stays on the list.
  struct Entry {
    std::string key, text;
  };
  std::vector<Entry> entries;
  if (m_sample)
    for (const readings::ChipSample& chip : m_sample->chips)
      for (const readings::SampleReading& r : chip.readings) {
        if (r.type != kernel::FeatureType::Temperature) continue;
        char value[32] = "no value";
        if (r.value) std::snprintf(value, sizeof value, "%.1f \u00B0C", *r.value);
        entries.push_back({r.key.chip + "/" + r.key.feature,
                           r.label + "  (" + value + ")  " + r.key.chip + "/" + r.key.feature});
      }
  for (const std::string& key : chosen)
    if (std::none_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; }))
      entries.push_back({key, key + "  (not read by this window)"});
  std::stable_partition(entries.begin(), entries.end(), [&](const Entry& e) {
    return std::find(chosen.begin(), chosen.end(), e.key) != chosen.end();
  });
  // The same temperatures as shown: only their values change, and the list keeps its scroll.
  bool same = m_sources->count() == static_cast<int>(entries.size());
  for (int i = 0; same && i < m_sources->count(); ++i)
    same = m_sources->item(i)->data(kKeyRole).toString().toStdString() == entries[static_cast<size_t>(i)].key;
  if (same) {
    for (int i = 0; i < m_sources->count(); ++i) {
      const Entry& e = entries[static_cast<size_t>(i)];
      m_sources->item(i)->setText(QString::fromStdString(e.text));
      const bool on = std::find(chosen.begin(), chosen.end(), e.key) != chosen.end();
      m_sources->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    m_loading = wasLoading;
    return;
  }
  m_sources->clear();
  for (const Entry& e : entries) {
    auto* item = new QListWidgetItem(QString::fromStdString(e.text), m_sources);
    item->setData(kKeyRole, QString::fromStdString(e.key));
    item->setToolTip(QString::fromStdString(e.key));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    const bool on = std::find(chosen.begin(), chosen.end(), e.key) != chosen.end();
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  m_loading = wasLoading;
}

std::vector<std::string> FansPage::ChosenSources() const {
  std::vector<std::string> chosen;
  if (!m_sources) return chosen;
  for (int i = 0; i < m_sources->count(); ++i)
    if (m_sources->item(i)->checkState() == Qt::Checked)
      chosen.push_back(m_sources->item(i)->data(kKeyRole).toString().toStdString());
  return chosen;
}

void FansPage::OnEdited() {
  if (m_loading) return;
  m_dirty = true;
  UpdateEnabled();
}

void FansPage::ClearMessages() {
  for (QLabel* l : {m_pointsMessage.data(), m_sensorMessage.data(), m_hysteresisMessage.data(), m_applyMessage.data()})
    SetMessage(l, "");
  m_applyMessage->setStyleSheet(QStringLiteral("color: #b00000"));
}

void FansPage::ShowRefusal(const std::string& text) {
  ClearMessages();
  auto field = [&](const char* prefix) { return text.rfind(prefix, 0) == 0; };
  if (field("sensor: ")) SetMessage(m_sensorMessage, text.substr(8));
  else if (field("points: ")) SetMessage(m_pointsMessage, text.substr(8));
  else if (field("hysteresis: ")) SetMessage(m_hysteresisMessage, text.substr(12));
  else SetMessage(m_applyMessage, text);
}

void FansPage::ApplyEdits() {
  const fans::FanStatus* s = Current();
  if (!s || !m_list || m_list->readOnly) return;
  ClearMessages();
  fans::wire::Request request;
  if (m_modeFirmware->isChecked()) {
    request = {fans::wire::Kind::Set, {s->output, "firmware"}};
  } else if (m_modeFixed->isChecked()) {
    request = {fans::wire::Kind::Set, {s->output, std::to_string(m_fixed->value()) + "%"}};
  } else {
    const std::vector<std::string> sensors = ChosenSources();
    // What the request cannot carry is said here; everything else the service checks.
    if (sensors.empty()) return SetMessage(m_sensorMessage, "choose the temperature the curve follows");
    if (sensors.size() > fans::kMaxEditedSensors)
      return SetMessage(m_sensorMessage, "at most " + std::to_string(fans::kMaxEditedSensors) + " temperatures");
    const std::string keys = fans::FormatSensors(sensors);
    if (keys.size() > fans::wire::kMaxArgument) return SetMessage(m_sensorMessage, "too many temperatures for one curve");
    request = {fans::wire::Kind::Curve,
               {s->output, keys, fans::FormatPoints(m_editor->Points()), fans::FormatNumber(m_hysteresis->value())}};
  }
  m_apply->setEnabled(false);
  Ask(std::move(request), [this](const FanReply& reply) {
    if (!m_view) return;
    if (reply.kind == FanReplyKind::Done) {
      m_dirty = false;
      ClearMessages();
      m_applyMessage->setStyleSheet({});
      SetMessage(m_applyMessage, "Applied: " + reply.text);
    } else {
      // Nothing changed in the service: the edits stay for the user to correct.
      ShowRefusal(reply.text);
    }
    UpdateEnabled();
    Refresh();
  });
}

void FansPage::OnRevert() {
  m_dirty = false;
  ClearMessages();
  LoadEditor(false);
  UpdateEnabled();
}

void FansPage::OnCalibrate() {
  const fans::FanStatus* s = Current();
  if (!s) return;
  ClearMessages();
  Ask({fans::wire::Kind::Calibrate, {s->output}}, [this](const FanReply& reply) {
    if (!m_view) return;
    if (reply.kind != FanReplyKind::Done) SetMessage(m_applyMessage, reply.text);
    Refresh();
  });
}

void FansPage::OnCancelCalibration() {
  const fans::FanStatus* s = Current();
  if (!s) return;
  Ask({fans::wire::Kind::Abort, {s->output}}, [this](const FanReply& reply) {
    if (!m_view) return;
    if (reply.kind != FanReplyKind::Done) SetMessage(m_applyMessage, reply.text);
    Refresh();
  });
}

void FansPage::SwitchProfile(const std::string& name) {
  Ask({fans::wire::Kind::Profile, {name}}, [this](const FanReply& reply) {
    if (m_profileMessage) SetMessage(m_profileMessage, reply.kind == FanReplyKind::Done ? "" : reply.text);
    // A profile replaces each fan's control: the editor shows the new one.
    m_dirty = false;
    Refresh();
  });
}

void FansPage::UpdateEnabled() {
  if (!m_view) return;
  const fans::FanStatus* s = Current();
  const bool mayChange = m_list && !m_list->readOnly;
  const bool configured = s && !s->fan.empty();
  const bool calibrating = s && CalibrationProgress(s->calibration).has_value();
  const bool edit = mayChange && configured && !calibrating;
  m_editorBox->setEnabled(s != nullptr);
  m_editor->SetReadOnly(!edit);
  for (QWidget* w : {static_cast<QWidget*>(m_modeCurve.data()), static_cast<QWidget*>(m_modeFixed.data()),
                     static_cast<QWidget*>(m_modeFirmware.data()), static_cast<QWidget*>(m_hysteresis.data()),
                     static_cast<QWidget*>(m_fixed.data())})
    w->setEnabled(edit);
  // The list still scrolls and shows its checks when read-only; only its checks are locked.
  for (int i = 0; i < m_sources->count(); ++i) {
    QListWidgetItem* item = m_sources->item(i);
    const QSignalBlocker block(m_sources);
    item->setFlags(edit ? item->flags() | Qt::ItemIsUserCheckable : item->flags() & ~Qt::ItemIsUserCheckable);
  }
  m_apply->setEnabled(edit && m_dirty);
  m_revert->setEnabled(edit && m_dirty);
  m_calibrate->setEnabled(mayChange && configured && !calibrating);
  m_cancelCalibration->setEnabled(mayChange && calibrating);
  m_profile->setEnabled(mayChange && m_profile->count() > 0);
}

void AddFanProfilesToTray(ui::TrayIcon& icon, FansPage& page) {
  page.SetProfilesListener([&icon, &page](const std::vector<std::string>& profiles, const std::string& current) {
    icon.SetMenuChoices(kTrayFanProfiles, profiles, current,
                        [&page](const std::string& name) { page.SwitchProfile(name); });
  });
}

}  // namespace monitor
