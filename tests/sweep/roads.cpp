// The sweep's roads as board texts: the board file read with toml++, its platform code set for
// the direct path, and its BIOS answers kept apart so that one byte of them can change per run.
#include "roads.h"

#include <sstream>
#include <stdexcept>

#include <toml++/toml.h>

namespace sweep {
namespace {

constexpr Road kRoads[] = {
    {"winbond10", "winbond10.toml", false, false, 0x110},
    {"winbond11", "winbond11.toml", false, false, 0x111},
    {"winbond21", "winbond21.toml", false, false, 0x121},
    {"winbond30", "winbond30.toml", false, false, 0x130},
    {"amd_smbus", "amd-smbus.toml", false, false, 0x130, true},
    {"ite", "ite.toml", false, false, 0x290},
    {"via", "via.toml", false, false, 0x300},
    {"bios", "bios.toml", false, false, 0x400},
    {"none", "none.toml", false, false, 0},
    {"winbond10_direct", "winbond10.toml", true, false, 0x110},
    {"winbond11_direct", "winbond11.toml", true, false, 0x111},
    {"winbond21_direct", "winbond21.toml", true, false, 0x121},
    {"winbond30_direct", "winbond30.toml", true, false, 0x130},
    {"ite_direct", "ite.toml", true, false, 0x290},
    {"via_direct", "via.toml", true, false, 0x300},
    {"bios_direct", "bios.toml", true, true, 0x400},
    {"none_direct", "none.toml", true, false, 0},
};

// Every voltage item the library asks for (0-7, 9, 10, 12) and intrusion (11).
constexpr uint16_t kEveryVoltageItem = 0x1FFF;
// Readings for the items bios.toml leaves out: VBAT, the two negative supplies, CPU 2's core.
constexpr std::pair<uint8_t, uint32_t> kExtraItems[] = {
    {7, 3040}, {9, 12050}, {10, 5030}, {12, 1700},
};

uint16_t Word(const toml::node_view<const toml::node>& node) {
  return static_cast<uint16_t>(node.value_or<int64_t>(0));
}

BiosAnswers ReadAnswers(const toml::table& calls) {
  BiosAnswers answers;
  answers.queryAx = Word(calls["query_ax"]);
  answers.queryBx = Word(calls["query_bx"]);
  answers.queryCx = Word(calls["query_cx"]);
  if (const toml::array* list = calls["temperatures"].as_array()) {
    for (size_t i = 0; i < list->size() && i < answers.temperatures.size(); ++i) {
      answers.temperatures[i] = static_cast<uint16_t>(list->at(i).value_or<int64_t>(0));
    }
  }
  if (const toml::array* list = calls["fans"].as_array()) {
    for (size_t i = 0; i < list->size() && i < answers.fans.size(); ++i) {
      answers.fans[i] = static_cast<uint16_t>(list->at(i).value_or<int64_t>(0));
    }
  }
  if (const toml::table* volts = calls["voltages_mv"].as_table()) {
    for (auto&& [key, value] : *volts) {
      answers.voltagesMv[static_cast<uint8_t>(std::stoi(std::string(key.str())))] =
          static_cast<uint32_t>(value.value_or<int64_t>(0));
    }
  }
  answers.caseOpen = calls["case_open"].value_or(false);
  return answers;
}

uint16_t WithByte(uint16_t word, bool high, int value) {
  return high ? static_cast<uint16_t>((word & 0x00FF) | value << 8)
              : static_cast<uint16_t>((word & 0xFF00) | value);
}

// The handler answers a voltage item as AX = mv / 1000 and BX = mv % 1000 / 10.
uint32_t WithVoltagePart(uint32_t mv, BiosField field, int value) {
  uint32_t volts = mv / 1000;
  uint32_t hundredths = mv % 1000 / 10;
  if (field == BiosField::VoltsLow) volts = (volts & 0xFF00) | value;
  if (field == BiosField::VoltsHigh) volts = (volts & 0x00FF) | value << 8;
  if (field == BiosField::Hundredths) hundredths = value;
  return volts * 1000 + hundredths * 10;
}

void Apply(BiosAnswers& a, const Knob& knob, int value) {
  const auto field = static_cast<BiosField>(knob.address);
  switch (field) {
    case BiosField::QueryAxLow: a.queryAx = WithByte(a.queryAx, false, value); break;
    case BiosField::QueryAxHigh: a.queryAx = WithByte(a.queryAx, true, value); break;
    case BiosField::QueryBxLow: a.queryBx = WithByte(a.queryBx, false, value); break;
    case BiosField::QueryBxHigh: a.queryBx = WithByte(a.queryBx, true, value); break;
    case BiosField::QueryCxLow: a.queryCx = WithByte(a.queryCx, false, value); break;
    case BiosField::QueryCxHigh: a.queryCx = WithByte(a.queryCx, true, value); break;
    case BiosField::TemperatureLow:
    case BiosField::TemperatureHigh:
      a.temperatures.at(knob.item) = WithByte(a.temperatures.at(knob.item),
                                              field == BiosField::TemperatureHigh, value);
      break;
    case BiosField::FanLow:
    case BiosField::FanHigh:
      a.fans.at(knob.item) = WithByte(a.fans.at(knob.item), field == BiosField::FanHigh, value);
      break;
    case BiosField::VoltsLow:
    case BiosField::VoltsHigh:
    case BiosField::Hundredths:
      a.voltagesMv[knob.item] = WithVoltagePart(a.voltagesMv[knob.item], field, value);
      break;
    case BiosField::CaseOpen: a.caseOpen = value != 0; break;
  }
}

template <size_t N>
std::string List(const std::array<uint16_t, N>& words) {
  std::string text = "[";
  for (size_t i = 0; i < N; ++i) text += (i ? ", " : "") + std::to_string(words[i]);
  return text + "]";
}

}  // namespace

std::span<const Road> Roads() { return kRoads; }

RoadBoard::RoadBoard(const Road& road) {
  const std::string path = std::string(MBS_BOARDS_DIR) + "/" + road.file;
  toml::table board;
  try {
    board = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    throw std::runtime_error(path + ": " + std::string(e.description()));
  }
  m_winbondChip = board["chip"]["model"].value_or(std::string_view()) == "winbond";
  if (road.direct) {
    toml::table* machine = board["machine"].as_table();
    if (machine == nullptr) throw std::runtime_error(path + ": no [machine] table");
    machine->insert_or_assign("platform_code", 1);
  }
  if (toml::table* bios = board["bios"].as_table()) {
    if (const toml::table* calls = (*bios)["calls"].as_table()) {
      m_answers = ReadAnswers(*calls);
      bios->erase("calls");
    }
  }
  if (road.everyBiosItem && m_answers) {
    m_answers->queryAx = kEveryVoltageItem;
    for (const auto& [item, mv] : kExtraItems) m_answers->voltagesMv.try_emplace(item, mv);
  }
  std::ostringstream text;
  text << board << "\n";
  m_base = text.str();
}

std::string RoadBoard::Text() const {
  return m_answers ? TextFor(*m_answers) : m_base;
}

std::string RoadBoard::TextWith(const Knob& biosKnob, int value) const {
  if (!m_answers) throw std::logic_error("a BIOS knob on a board without BIOS calls");
  BiosAnswers answers = *m_answers;
  Apply(answers, biosKnob, value);
  return TextFor(answers);
}

std::string RoadBoard::TextFor(const BiosAnswers& a) const {
  std::string volts = "{ ";
  for (const auto& [item, mv] : a.voltagesMv) {
    volts += (volts.size() > 2 ? ", " : "") + std::to_string(item) + " = " + std::to_string(mv);
  }
  volts += " }";
  return m_base + "[bios.calls]\n" +
         "query_ax = " + std::to_string(a.queryAx) + "\n" +
         "query_bx = " + std::to_string(a.queryBx) + "\n" +
         "query_cx = " + std::to_string(a.queryCx) + "\n" +
         "temperatures = " + List(a.temperatures) + "\n" +
         "fans = " + List(a.fans) + "\n" +
         "voltages_mv = " + volts + "\n" +
         "case_open = " + (a.caseOpen ? "true" : "false") + "\n";
}

}  // namespace sweep
