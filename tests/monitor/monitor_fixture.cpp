// The shared fixture of the monitor program's in-process tests.
#include "monitor_fixture.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>

#include "hardwarepage.h"
#include "monitorsheet.h"
#include "resources/resource_ids.h"
#include "sensorworker.h"
#include "settings.h"
#include "testing.h"

void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "monitor_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

AlertRecorder::AlertRecorder() {
  m_previous = ui::SetMessageBoxHook([this](const ui::MessageBoxRequest& request) {
    m_alerts.push_back(request);
    return request.buttons == ui::MessageButtons::YesNo ||
                   request.buttons == ui::MessageButtons::YesNoCancel
               ? ui::MessageResult::Yes
               : ui::MessageResult::Ok;
  });
}

AlertRecorder::~AlertRecorder() { ui::SetMessageBoxHook(m_previous); }

std::vector<std::string> AlertRecorder::texts() const {
  std::vector<std::string> result;
  for (const ui::MessageBoxRequest& alert : m_alerts) result.push_back(alert.text);
  return result;
}

ReadingAhead::ReadingAhead() { monitor::SensorWorker::Instance().SetReadAhead(true); }
ReadingAhead::~ReadingAhead() { monitor::SensorWorker::Instance().SetReadAhead(false); }

sys::VolumeSpace SpaceOfMegabytes(uint64_t totalMb, uint64_t freeMb) {
  constexpr uint64_t kBlock = 4096;
  return sys::VolumeSpace{kBlock, totalMb * 1048576 / kBlock, freeMb * 1048576 / kBlock};
}

void MonitorTest::SetUp() {
  EnsureApplication();
  monitor::RegisterMonitorResources();
  char pattern[] = "/tmp/monitor_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  m_tempDir = pattern;
  m_registry = std::make_unique<sys::HiveFileStore>(m_tempDir + "/HKEY_LOCAL_MACHINE.reg");
  // The start-up routine's activation socket lives in the runtime directory: the test's own.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  m_savedRuntimeDir = runtime ? std::optional<std::string>(runtime) : std::nullopt;
  ::setenv("XDG_RUNTIME_DIR", m_tempDir.c_str(), 1);
  // The window's geometry file is the user's: the test's own, too.
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  m_savedConfigHome = configHome ? std::optional<std::string>(configHome) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", (m_tempDir + "/config-home").c_str(), 1);
  SetMemory(1ull << 30, 1ull << 29, 2ull << 30, 1ull << 30);
  m_services = std::make_unique<sys::ScopedServices>(sys::ServiceOverrides{
      m_registry.get(), nullptr, &m_volumes, &m_memory, &m_version, &m_launcher});
}

void MonitorTest::TearDown() {
  // No read of a page may still be on the board when it goes.
  monitor::SensorWorker::Instance().WaitIdle();
  ProcessEvents();
  m_services.reset();
  if (m_savedRuntimeDir) {
    ::setenv("XDG_RUNTIME_DIR", m_savedRuntimeDir->c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
  if (m_savedConfigHome) {
    ::setenv("XDG_CONFIG_HOME", m_savedConfigHome->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  std::error_code ignored;
  std::filesystem::remove_all(m_tempDir, ignored);
  SimBoardTest::TearDown();
}

void MonitorTest::AddVolume(const std::string& rootPath, sys::DriveKind kind,
                            std::optional<sys::VolumeSpace> space) {
  m_volumes.volumes.push_back(sys::Volume{rootPath, kind, "ext4", "/dev/test"});
  if (space) m_volumes.spaces[rootPath] = *space;
}

void MonitorTest::SetMemory(uint64_t totalPhysical, uint64_t availablePhysical,
                            uint64_t totalVirtual, uint64_t availableVirtual) {
  m_memory.status = sys::MemoryStatus{totalPhysical, availablePhysical, totalVirtual,
                                      availableVirtual};
}

std::optional<uint32_t> MonitorTest::StoredDword(const std::string& name) {
  const std::optional<sys::RegKeyValues> key = m_registry->ReadKey(kSettingsKey);
  if (!key) return std::nullopt;
  const sys::RegValue* value = key->Find(name);
  if (!value || value->type != sys::RegType::Dword) return std::nullopt;
  return value->dword;
}

void MonitorTest::ProcessEvents() {
  QCoreApplication::processEvents();
  ui::testing::FlushDeletes();
}
