// The exports through the service answer exactly as in-process: the sweep's table of every export
// with every argument it is called with runs once through mbsensed on a board and once in this
// process on the same board, from a fresh attach each, and the two records must be equal call for
// call (outputs, untouched outputs and returned values alike). Both sides run the simulated clock
// virtual, so the same sequence of calls sees the same board.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "exports.h"
#include "port_grant.h"
#include "service_client.h"
#include "service_process.h"

namespace {

struct Call {
  std::string text;
  sweep::Result result;
};

std::vector<Call> RunTable() {
  std::vector<Call> calls;
  const sweep::RoadFacts facts;  // the argument lists of a road not yet known
  for (const sweep::ExportEntry& entry : sweep::Exports()) {
    for (const sweep::Args& args : entry.args(facts)) {
      calls.push_back({sweep::DescribeCall(entry, args), entry.call(args)});
    }
  }
  return calls;
}

class ConformanceThroughService : public SimBoardTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ConformanceThroughService, EqualsInProcess) {
  const std::string board = std::string(MBS_BOARDS_DIR) + "/" + GetParam();
  servicetest::TempDir dir;
  const std::string socket = dir.File("socket");
  std::vector<Call> remote;
  {
    servicetest::ServiceProcess service;
    servicetest::ServiceConfig config;
    config.board = board;
    ASSERT_TRUE(service.Start(socket, config)) << service.Log();
    mbsense::UseService(socket);
    remote = RunTable();
    mbsense::StopUsingService();
    service.Stop(SIGTERM);
  }
  // The service keeps only the ports its library uses once attached; so does this side.
  AttachBoard(GetParam());
  mbsense::KeepOnlyPortsOfBoard(false);
  const std::vector<Call> local = RunTable();

  ASSERT_EQ(remote.size(), local.size());
  int differences = 0;
  for (size_t i = 0; i < local.size() && differences < 10; ++i) {
    const sweep::Result& a = remote[i].result;
    const sweep::Result& b = local[i].result;
    if (a.out == b.out && a.returned == b.returned) continue;
    ++differences;
    ADD_FAILURE() << local[i].text << ": through the service " << a.out[0] << ", " << a.out[1]
                  << " returning " << a.returned << "; in process " << b.out[0] << ", "
                  << b.out[1] << " returning " << b.returned;
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, ConformanceThroughService,
                         ::testing::Values("winbond10.toml", "winbond30.toml", "ite.toml",
                                           "via.toml", "bios.toml", "amd-smbus.toml", "none.toml",
                                           "demo.toml"),
                         [](const auto& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
