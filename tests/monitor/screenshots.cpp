// Takes the pictures of docs/screenshots: the sheet's pages, the Setting dialog and the About
// box on a simulated board, rendered offscreen; the Sensors page in a sheet made larger, and a
// chart of three temperatures.
//   vardmon_screenshots BOARD.toml OUTPUT_DIR [PREFIX] [SECONDS]
// SECONDS of board time pass before the hardware page refreshes once more (a scripted fault
// shows then); alerts are answered without showing. MBS_SCREENSHOT_TREES, a list of fixture sysfs
// trees separated by colons, gives the Sensors page those kernel chips (as root: in a private
// mount namespace, as the kernel-sensor tests do).
#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "aboutdialog.h"
#include "attach.h"
#include "chartwindow.h"
#include "machinefeed.h"
#include "machine_model.h"
#include "sensorworker.h"
#include "drivepage.h"
#include "hardwarepage.h"
#include "machine.h"
#include "mbsense.h"
#include "memorypage.h"
#include "monitorapp.h"
#include "monitorsheet.h"
#include "linked_exports.h"
#include "resources/resource_ids.h"
#include "sensorspage.h"
#include "settingdialog.h"
#include "simcontrol.h"
#include "sysfs_fixture.h"
#include "testing.h"
#include "ui.h"

namespace {

// The machine read on a clock of its own, a second of board time a pass, so that minutes of
// readings pass in a moment.
class BoardTimeReader : public monitor::SampleReader {
 public:
  explicit BoardTimeReader(readings::MachineOptions options) : m_machine(std::move(options)) {}
  readings::Sample Read() override {
    m_now += std::chrono::seconds(1);
    return m_machine.Read(readings::ReadMode::Full, m_now);
  }

 private:
  readings::Machine m_machine;
  readings::Clock::time_point m_now = readings::Clock::now();
};

bool Save(QWidget* widget, const std::string& path) {
  if (!widget) return false;
  QCoreApplication::processEvents();
  const bool saved = widget->grab().save(QString::fromStdString(path));
  std::printf("%s %s\n", saved ? "wrote" : "could not write", path.c_str());
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BOARD.toml OUTPUT_DIR [PREFIX] [SECONDS]\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  std::string error;
  std::shared_ptr<boardsim::Machine> machine = boardsim::Machine::LoadFile(argv[1], &error);
  if (!machine) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  pyxdrv::UseSimulatedMachine(machine);
  mbsense::Attach();
  const std::string out = std::string(argv[2]) + "/" + (argc > 3 ? argv[3] : "");
  const int seconds = argc > 4 ? std::atoi(argv[4]) : 0;
  ui::SetMessageBoxHook([](const ui::MessageBoxRequest& request) {
    std::printf("alert: %s\n", request.text.c_str());
    return ui::MessageResult::Ok;
  });

  if (const char* trees = std::getenv("MBS_SCREENSHOT_TREES"); trees && *trees) {
    std::string why = fixture::EnterPrivateSysfs();
    std::string list = trees;
    for (size_t at = 0; why.empty() && at <= list.size();) {
      const size_t end = std::min(list.find(':', at), list.size());
      why = fixture::AddTree(list.substr(at, end - at));
      at = end + 1;
    }
    if (!why.empty()) {
      std::fprintf(stderr, "MBS_SCREENSHOT_TREES: %s\n", why.c_str());
      return 1;
    }
  }
  monitor::RegisterMonitorResources();
  monitor::MonitorState state;
  monitor::MonitorSheet sheet(state, monitor::kSheetCaption, 0);
  monitor::HardwarePage hardwarePage(state);
  monitor::DrivePage drivePage(state);
  monitor::MemoryPage memoryPage(state);
  int32_t kind = 0;
  W_IsHWM(&kind);
  monitor::AddSheetPages(sheet, kind, hardwarePage, drivePage, memoryPage);
  readings::MachineOptions machineOptions;
  machineOptions.library = readings::LinkedExports();
  monitor::MachineFeed feed([options = machineOptions]() -> std::unique_ptr<monitor::SampleReader> {
    return std::make_unique<BoardTimeReader>(options);
  });
  sheet.SetWatchListener([&feed] { feed.Tick(); });
  // The shots show the defaults, whatever the user running the tool chose.
  const std::string preferencesPath =
      (std::filesystem::temp_directory_path() / "vardmon-screenshots-sensors.ini").string();
  std::filesystem::remove(preferencesPath);
  monitor::SensorPreferences preferences(preferencesPath);
  monitor::SensorsPage sensorsPage(state, feed, &preferences);
  sheet.AddPage(sensorsPage);
  sheet.Create();
  QWidget* sheetWidget = ui::testing::WidgetOf(sheet);
  int ok = 1;
  if (kind != 0) {
    if (seconds > 0) {
      machine->AdvanceMs(static_cast<uint64_t>(seconds) * 1000);
      ui::testing::FireTimer(hardwarePage, monitor::kRefreshTimerId);
      monitor::SensorWorker::Instance().Settle();
    }
    ok &= Save(sheetWidget, out + "hardware.png");
  }
  sheet.SetActivePage(kind != 0 ? 1 : 0);
  ok &= Save(sheetWidget, out + "drives.png");
  sheet.SetActivePage(kind != 0 ? 2 : 1);
  ok &= Save(sheetWidget, out + "memory.png");
  if (kind != 0) {
    monitor::SettingDialog setting;
    setting.Create();
    ok &= Save(ui::testing::WidgetOf(setting), out + "setting.png");
    // Save writes the values shown back as they are, and says what the chip kept.
    setting.OnSave();
    ok &= Save(ui::testing::WidgetOf(setting), out + "setting-saved.png");
    setting.EndDialog(ui::kIdOk);
  }
  // The Sensors page after a few minutes of readings, so its graphs have a curve.
  const int sensorsIndex = kind != 0 ? 3 : 2;
  sheet.SetActivePage(sensorsIndex);
  // The fixture trees' temperatures hold still; they wander a little here, as a real machine's do.
  std::vector<std::pair<std::string, long>> kernelTemperatures;
  if (fixture::IsFixtureTmpfs("/sys/devices")) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator("/sys/devices")) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("temp", 0) != 0 || name.find("_input") == std::string::npos) continue;
      long value = 0;
      std::ifstream(entry.path()) >> value;
      kernelTemperatures.emplace_back(entry.path().string(), value);
    }
  }
  for (int tick = 0; tick < 240; ++tick) {
    machine->AdvanceMs(1000);
    for (size_t i = 0; i < kernelTemperatures.size(); ++i) {
      const auto& [path, base] = kernelTemperatures[i];
      const double wave = std::sin((tick + 17.0 * static_cast<double>(i)) / 23.0);
      std::ofstream(path) << base + std::lround(2500 * wave + 400 * std::sin(tick * 1.7)) << "\n";
    }
    feed.Tick();
    monitor::SensorWorker::Instance().Settle();
  }
  // The Sensors page uses the room of a larger window.
  const QSize templateSize = sheetWidget->size();
  sheetWidget->resize(std::max(templateSize.width(), 960), std::max(templateSize.height(), 600));
  ok &= Save(sheetWidget, out + "sensors.png");
  // A chart of three temperatures, as "Add to chart" makes it: of the first chip with three,
  // else the first three.
  std::vector<readings::ReadingKey> temperatures;
  for (const bool oneChip : {true, false}) {
    for (const readings::ChipSample& chip : feed.Last()->chips) {
      if (oneChip) temperatures.clear();
      for (const readings::SampleReading& reading : chip.readings)
        if (reading.type == kernel::FeatureType::Temperature && reading.value &&
            temperatures.size() < 3)
          temperatures.push_back(reading.key);
      if (temperatures.size() == 3) break;
    }
    if (temperatures.size() == 3) break;
  }
  if (monitor::ChartWindow* chart = sensorsPage.OpenChart(temperatures)) {
    chart->resize(760, 420);
    chart->show();
    QCoreApplication::processEvents();
    // The pointer a minute back: the line under it and the values it reads.
    QWidget* plot = chart->Plot();
    const QPointF at(plot->width() * 0.8, plot->height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(plot, &move);
    ok &= Save(chart, out + "sensors-chart.png");
    chart->close();
  }
  sheetWidget->resize(templateSize);
  monitor::AboutDialog about;
  about.Create();
  ok &= Save(ui::testing::WidgetOf(about), out + "about.png");
  about.EndDialog(ui::kIdOk);
  ui::testing::FlushDeletes();
  return ok ? 0 : 1;
}
