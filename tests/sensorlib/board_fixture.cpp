// The simulated-board fixture of the sensor library tests: loads a board, points the driver at
// it and runs the library's attach from a clean state record.
#include "board_fixture.h"

#include <stdexcept>
#include <utility>

#include "attach.h"
#include "simcontrol.h"

void SimBoardTest::AttachToml(std::string_view toml) {
  std::string error;
  std::shared_ptr<boardsim::Machine> loaded =
      boardsim::Machine::LoadToml(toml, "inline board", &error);
  if (!loaded) {
    ADD_FAILURE() << "board did not load: " << error;
    return;
  }
  AttachMachine(std::move(loaded));
}

void SimBoardTest::AttachBoard(const std::string& fileName) {
  const std::string path = std::string(MBS_BOARDS_DIR) + "/" + fileName;
  std::string error;
  std::shared_ptr<boardsim::Machine> loaded = boardsim::Machine::LoadFile(path, &error);
  if (!loaded) {
    ADD_FAILURE() << "board " << fileName << " did not load: " << error;
    return;
  }
  AttachMachine(std::move(loaded));
}

void SimBoardTest::AttachMachine(std::shared_ptr<boardsim::Machine> machine) {
  // A second attach in one test detaches the first board, as a process end would.
  if (m_attached) {
    mbsense::Detach();
    m_attached = false;
  }
  m_machine = std::move(machine);
  mbsense::ResetStateForTest();
  pyxdrv::UseSimulatedMachine(m_machine);
  mbsense::Attach();
  m_attached = true;
}

boardsim::Machine& SimBoardTest::machine() {
  // A test that reaches the machine after a failed load must stop here, not dereference null.
  if (!m_machine) {
    throw std::logic_error("no simulated board is attached (the board failed to load)");
  }
  return *m_machine;
}

std::vector<boardsim::TraceEvent> SimBoardTest::TraceOf(const std::function<void()>& action) {
  boardsim::Trace& trace = machine().trace();
  trace.Enable(true);
  trace.Clear();
  action();
  std::vector<boardsim::TraceEvent> events = trace.events();
  trace.Enable(false);
  trace.Clear();
  return events;
}

void SimBoardTest::TearDown() {
  if (m_attached) {
    mbsense::Detach();
    m_attached = false;
  }
  pyxdrv::UseSimulatedMachine(nullptr);
  m_machine.reset();
}
