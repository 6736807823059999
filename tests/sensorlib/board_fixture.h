// A test fixture that puts the library on a simulated board: loads the board, makes the driver
// serve it, puts the state record back to load time and runs the library's attach.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board_text.h"
#include "machine.h"

class SimBoardTest : public ::testing::Test {
 protected:
  // Inline board-file text; a board that does not load fails the test.
  void AttachToml(std::string_view toml);
  // A board of boards/, by file name ("winbond30.toml").
  void AttachBoard(const std::string& fileName);
  // The machine now attached.
  boardsim::Machine& machine();
  // The trace of what `action` did on the machine (trace on only while it runs).
  std::vector<boardsim::TraceEvent> TraceOf(const std::function<void()>& action);
  // Runs detach and unhooks the machine.
  void TearDown() override;

 private:
  void AttachMachine(std::shared_ptr<boardsim::Machine> machine);
  std::shared_ptr<boardsim::Machine> m_machine;
  bool m_attached = false;
};
