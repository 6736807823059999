// The roads of the sweep: one board of boards/ per hardware road, on the driver path as the
// file has it and on the direct path (platform code 1), and the board text with one byte of the
// BIOS call handler's answers changed.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "knobs.h"

namespace sweep {

struct Road {
  const char* name;  // as test names show it
  const char* file;  // under boards/
  bool direct;       // platform code 1: the processor's own port instructions
  // The BIOS offers every voltage item, so that the items the file's board lacks are swept too.
  bool everyBiosItem;
  uint16_t chipKind;  // what attach finds on this board
  // Each chip access costs two waits of 4096 status reads here: the setters take one value
  // each (their other values exercise conversions that the same chip's ISA road sweeps), and
  // every argument of an export is a test of its own, so that each stays short.
  bool slowBus = false;
};

std::span<const Road> Roads();

// What the BIOS call handler answers, as the board file's [bios.calls] holds it.
struct BiosAnswers {
  uint16_t queryAx = 0, queryBx = 0, queryCx = 0;
  std::array<uint16_t, 3> temperatures{};
  std::array<uint16_t, 5> fans{};
  std::map<uint8_t, uint32_t> voltagesMv;
  bool caseOpen = false;
};

class RoadBoard {
 public:
  // Reads the road's board file; throws std::runtime_error naming the file and the reason.
  explicit RoadBoard(const Road& road);

  std::string Text() const;
  // The monitoring chip is of the Winbond family, whose registers 0x50-0x5F are banked.
  bool winbondChip() const { return m_winbondChip; }
  // The text with one BIOS answer knob at `value`, everything else as the road has it.
  std::string TextWith(const Knob& biosKnob, int value) const;

 private:
  std::string TextFor(const BiosAnswers& answers) const;

  std::string m_base;  // the board without its [bios.calls]
  std::optional<BiosAnswers> m_answers;
  bool m_winbondChip = false;
};

}  // namespace sweep
