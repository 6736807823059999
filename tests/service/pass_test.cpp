// The pass request end to end: the readings layer's refresh reaches the route as two passes and
// nothing else, in the order and number of the calls made in-process; through the real service
// on a board it gives the readings the same board gives in-process.
#include <gtest/gtest.h>

#include <signal.h>

#include <span>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "export_table.h"
#include "linked_exports.h"
#include "port_grant.h"
#include "service_client.h"
#include "service_process.h"
#include "snapshot.h"

namespace {

using mbsense::CallFrame;

// Records what reaches it, and lets every call run in this process as before.
struct RecordingRoute final : mbsense::CallRoute {
  std::vector<std::vector<CallFrame>> passes;
  std::vector<CallFrame> singles;
  bool Deliver(CallFrame& frame) override {
    singles.push_back(frame);
    return false;
  }
  void DeliverPass(std::span<CallFrame> calls, std::vector<bool>& delivered) override {
    passes.emplace_back(calls.begin(), calls.end());
    std::fill(delivered.begin(), delivered.end(), false);
  }
};

// Counts every call that runs in this process, in order, with its arguments.
struct CallLog final : mbsense::CallRoute {
  std::vector<CallFrame> calls;
  bool Deliver(CallFrame& frame) override {
    calls.push_back(frame);
    return false;
  }
};

bool SameCall(const CallFrame& a, const CallFrame& b) {
  if (a.id != b.id) return false;
  for (size_t i = 0; i < mbsense::kMaxArgs; ++i) {
    if (a.slots[i].present != b.slots[i].present || a.slots[i].word != b.slots[i].word) return false;
  }
  return true;
}

class PassRoute : public SimBoardTest {};

TEST_F(PassRoute, ARefreshIsTwoPassesOfTheCallsMadeInProcess) {
  AttachBoard("demo.toml");
  const readings::Exports lib = readings::LinkedExports();
  const readings::Hardware hw = readings::ProbeHardware(lib);
  ASSERT_NE(hw.chipKind, 0);

  // One by one: a route that carries a pass as single calls (the default) and declines each,
  // so that every call runs here and is logged in the order it runs.
  CallLog log;
  mbsense::SetRoute(&log);
  const std::vector<readings::Reading> oneByOne = readings::ReadSensors(lib, hw);
  mbsense::SetRoute(nullptr);

  RecordingRoute recording;
  mbsense::SetRoute(&recording);
  const std::vector<readings::Reading> passed = readings::ReadSensors(lib, hw);
  mbsense::SetRoute(nullptr);

  ASSERT_EQ(recording.passes.size(), 2u) << "a refresh is two requests";
  EXPECT_TRUE(recording.singles.empty()) << recording.singles.size() << " calls went alone";
  std::vector<CallFrame> carried;
  for (const auto& pass : recording.passes) carried.insert(carried.end(), pass.begin(), pass.end());
  ASSERT_EQ(carried.size(), log.calls.size()) << "the same number of calls";
  for (size_t i = 0; i < carried.size(); ++i) {
    EXPECT_TRUE(SameCall(carried[i], log.calls[i]))
        << "call " << i << ": " << mbsense::FindExport(carried[i].id)->name << " against "
        << mbsense::FindExport(log.calls[i].id)->name;
  }
  ASSERT_EQ(passed.size(), oneByOne.size());
  for (size_t i = 0; i < passed.size(); ++i) {
    EXPECT_EQ(passed[i].raw, oneByOne[i].raw) << passed[i].id;
    EXPECT_EQ(passed[i].rawHigh, oneByOne[i].rawHigh) << passed[i].id;
    EXPECT_EQ(passed[i].statusRaw, oneByOne[i].statusRaw) << passed[i].id;
    EXPECT_EQ(passed[i].beepRaw, oneByOne[i].beepRaw) << passed[i].id;
  }
}

// Through mbsensed on each board, a refresh by passes reads what the same board reads in-process.
class PassThroughService : public SimBoardTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PassThroughService, ReadsWhatTheBoardReadsInProcess) {
  const std::string board = std::string(MBS_BOARDS_DIR) + "/" + GetParam();
  servicetest::TempDir dir;
  const std::string socket = dir.File("socket");
  std::vector<readings::Reading> remote;
  readings::Hardware remoteHw;
  {
    servicetest::ServiceProcess service;
    servicetest::ServiceConfig config;
    config.board = board;
    ASSERT_TRUE(service.Start(socket, config)) << service.Log();
    mbsense::UseService(socket);
    const readings::Exports lib = readings::LinkedExports();
    remoteHw = readings::ProbeHardware(lib);
    remote = readings::ReadSensors(lib, remoteHw);
    mbsense::StopUsingService();
    service.Stop(SIGTERM);
  }
  AttachBoard(GetParam());
  mbsense::KeepOnlyPortsOfBoard(false);
  const readings::Exports lib = readings::LinkedExports();
  const readings::Hardware hw = readings::ProbeHardware(lib);
  const std::vector<readings::Reading> local = readings::ReadSensors(lib, hw);
  EXPECT_EQ(remoteHw.chipKind, hw.chipKind);
  ASSERT_EQ(remote.size(), local.size());
  for (size_t i = 0; i < local.size(); ++i) {
    EXPECT_EQ(remote[i].id, local[i].id);
    EXPECT_EQ(remote[i].raw, local[i].raw) << local[i].id;
    EXPECT_EQ(remote[i].rawHigh, local[i].rawHigh) << local[i].id;
    EXPECT_EQ(remote[i].rawLow, local[i].rawLow) << local[i].id;
    EXPECT_EQ(remote[i].statusRaw, local[i].statusRaw) << local[i].id;
    EXPECT_EQ(remote[i].beepRaw, local[i].beepRaw) << local[i].id;
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, PassThroughService,
                         ::testing::Values("demo.toml", "ite.toml", "via.toml", "bios.toml",
                                           "amd-smbus.toml"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
