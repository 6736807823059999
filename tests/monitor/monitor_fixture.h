// What the monitor program's in-process tests share: the Qt application, every message box
// recorded and answered, the system services replaced by fixed figures, and the
// program's state as at program start.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "monitorstate.h"
#include "services.h"
#include "ui.h"

// The QApplication of the test process, made on first use.
void EnsureApplication();

// Records every message box while it lives and answers each with its first button.
class AlertRecorder {
 public:
  AlertRecorder();
  ~AlertRecorder();
  const std::vector<ui::MessageBoxRequest>& alerts() const { return m_alerts; }
  std::vector<std::string> texts() const;
  void Clear() { m_alerts.clear(); }

 private:
  std::vector<ui::MessageBoxRequest> m_alerts;
  ui::MessageBoxHook m_previous;
};

// While it lives the program's sensor worker reads each tick's reads ahead of it, as the program
// has it (tests that fire ticks by hand leave it off).
class ReadingAhead {
 public:
  ReadingAhead();
  ~ReadingAhead();
  ReadingAhead(const ReadingAhead&) = delete;
  ReadingAhead& operator=(const ReadingAhead&) = delete;
};

// One volume with its sizes in blocks of 4 KiB.
sys::VolumeSpace SpaceOfMegabytes(uint64_t totalMb, uint64_t freeMb);

// A fixture on a simulated board (attach with AttachBoard) with fixed system services: no
// volumes and 1 GiB of memory with half of it free until a test says otherwise, a registry in
// a temporary file, launches recorded, and the program's state as at program start.
class MonitorTest : public SimBoardTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Adds a volume; `space` absent makes its size query fail.
  void AddVolume(const std::string& rootPath, sys::DriveKind kind,
                 std::optional<sys::VolumeSpace> space);
  void SetMemory(uint64_t totalPhysical, uint64_t availablePhysical, uint64_t totalVirtual,
                 uint64_t availableVirtual);

  // The registry's DWORD value under the program's key, or nullopt.
  std::optional<uint32_t> StoredDword(const std::string& name);

  // Lets posted events (deferred deletes, layout) run.
  static void ProcessEvents();

  // Made before the windows of the derived fixtures, which are handed it.
  monitor::MonitorState m_state;
  sys::FixedVolumeTable m_volumes;
  sys::FixedMemoryStatus m_memory;
  sys::FixedVersion m_version;
  sys::RecordingLauncher m_launcher;
  std::unique_ptr<sys::HiveFileStore> m_registry;
  std::string m_tempDir;  // also the runtime directory while the test runs
  AlertRecorder m_recorder;

 private:
  std::unique_ptr<sys::ScopedServices> m_services;
  std::optional<std::string> m_savedRuntimeDir;
  std::optional<std::string> m_savedConfigHome;
};

// The program's key in the registry.
inline constexpr char kSettingsKey[] = "Software\\Calverra\\Vivur Overi Zuvurirezi";
