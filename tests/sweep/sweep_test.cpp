// The register sweep: every export on every road, over every value of every register (and BIOS
// answer byte) it reads, one at a time with the rest as the road's board has them. Each call
// must stay within what the library documents, leave the chip on bank 0 when it switched banks
// and leave the SMBus address of the chip in place; the sanitizer build turns any undefined
// behaviour or bad memory access on the way into a failure.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "exports.h"
#include "knobs.h"
#include "roads.h"
#include "state.h"

namespace sweep {
namespace {

constexpr uint8_t kBankSelect = 0x4E;
constexpr uint8_t kChipSmbusAddress = 0x5A;
constexpr std::array<uint16_t, 2> kFixedInputPorts = {0x4030, 0x4032};
// A failing export usually fails for many values; the first few say enough.
constexpr int kMaxReportedFailures = 10;

// One export on one road; on a slow road one argument of it (every partCount-th from part on).
struct SweepCase {
  const Road* road;
  const ExportEntry* entry;
  size_t part = 0;
  size_t partCount = 1;
};

std::vector<SweepCase> AllCases() {
  std::vector<SweepCase> cases;
  for (const Road& road : Roads()) {
    RoadFacts facts;  // what the argument lists depend on before anything is attached
    facts.oneValuePerSetter = road.slowBus;
    for (const ExportEntry& entry : Exports()) {
      const size_t parts = road.slowBus ? entry.args(facts).size() : 1;
      for (size_t part = 0; part < parts; ++part) cases.push_back({&road, &entry, part, parts});
    }
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<SweepCase>& info) {
  const SweepCase& c = info.param;
  std::string name = std::string(c.road->name) + "_" + c.entry->name;
  return c.partCount > 1 ? name + "_" + std::to_string(c.part) : name;
}

// What the board held before a call: every register the library could write, and the latch.
struct Snapshot {
  std::map<Knob, uint8_t> registers;
  bool caseOpen = false;
};

class RegisterSweep : public SimBoardTest, public ::testing::WithParamInterface<SweepCase> {
 protected:
  const Road& road() const { return *GetParam().road; }
  const ExportEntry& entry() const { return *GetParam().entry; }

  // Attaches the library to a board text and checks that it found the road's hardware.
  bool AttachRoad(const std::string& text) {
    const ::testing::TestResult& result =
        *::testing::UnitTest::GetInstance()->current_test_info()->result();
    const int reportsBefore = result.total_part_count();
    AttachToml(text);
    if (result.total_part_count() != reportsBefore) return false;  // the board did not load
    if (mbsense::gState.ChipKind != road().chipKind) {
      ADD_FAILURE() << road().name << ": attach found chip kind 0x" << std::hex
                    << mbsense::gState.ChipKind << ", not 0x" << road().chipKind;
      return false;
    }
    // Platform code 1 takes the processor's own port instructions, 2 the driver's functions.
    if ((mbsense::gState.UseDriver == 0) != road().direct) {
      ADD_FAILURE() << road().name << ": attach chose the "
                    << (mbsense::gState.UseDriver ? "driver" : "direct") << " path";
      return false;
    }
    return true;
  }

  RoadFacts Facts() {
    const mbsense::LibraryState& s = mbsense::gState;
    RoadFacts facts;
    switch (s.ChipKind) {
      case mbsense::kChipWinbond10:
      case mbsense::kChipWinbond11: facts.olderWinbond = true; [[fallthrough]];
      case mbsense::kChipWinbond21:
      case mbsense::kChipWinbond30: facts.family = Family::Winbond; break;
      case mbsense::kChipIte: facts.family = Family::Ite; break;
      case mbsense::kChipViaSouth: facts.family = Family::South; break;
      case mbsense::kChipBios: facts.family = Family::Bios; break;
      default: facts.family = Family::None; break;
    }
    facts.cpuClass = s.CpuClass;
    facts.dualCpu = s.DualCpu == 1;
    facts.signature = s.SignatureBoard == 1;
    facts.vin1ForCpu2 = s.BoardHN4PR113 == 1 || s.BoardHN38527 != 0;
    facts.southbridge = machine().HasSouthbridge();
    facts.southBase = machine().HasSouthbridge() ? s.SouthBase : 0;
    facts.smbusBase = s.SmbusPath ? s.SmbusBase : 0;
    facts.oneValuePerSetter = road().slowBus;
    return facts;
  }

  BusLayout Layout() {
    BusLayout layout;
    const mbsense::LibraryState& s = mbsense::gState;
    if (machine().HasChip()) {
      layout.chipOnIsa = s.SmbusPath == 0;
      layout.chipBanked = m_board->winbondChip();
      layout.bankAtStart = machine().ChipRegister(kBankSelect) & 0x07;
      layout.smbusBase = s.SmbusPath ? s.SmbusBase : 0;
    }
    if (machine().HasSouthbridge()) layout.southBase = s.SouthBase;
    return layout;
  }

  Snapshot TakeSnapshot() {
    Snapshot snapshot;
    boardsim::Machine& m = machine();
    if (m.HasChip()) {
      for (int reg = 0; reg < 0x80; ++reg) {
        snapshot.registers[{Knob::Kind::Chip, static_cast<uint16_t>(reg)}] =
            m.ChipRegister(static_cast<uint8_t>(reg));
      }
      for (uint8_t bank = 1; bank < 8; ++bank) {
        for (int reg = 0x50; reg <= 0x5F; ++reg) {
          snapshot.registers[{Knob::Kind::Chip, static_cast<uint16_t>(reg), bank}] =
              m.ChipRegister(static_cast<uint8_t>(reg), bank);
        }
      }
    }
    if (m.HasSouthbridge()) {
      for (int reg = 0; reg < 0x80; ++reg) {
        snapshot.registers[{Knob::Kind::South, static_cast<uint16_t>(reg)}] =
            m.SouthRegister(static_cast<uint8_t>(reg));
      }
    }
    for (uint16_t port : kFixedInputPorts) {
      snapshot.registers[{Knob::Kind::Port, port}] =
          static_cast<uint8_t>(m.In(port, boardsim::Width::Byte));
    }
    snapshot.caseOpen = m.CaseOpen();
    return snapshot;
  }

  void SetKnob(const Knob& knob, int value) {
    const auto byte = static_cast<uint8_t>(value);
    switch (knob.kind) {
      case Knob::Kind::Chip:
        machine().SetChipRegister(static_cast<uint8_t>(knob.address), byte, knob.bank);
        break;
      case Knob::Kind::South:
        machine().SetSouthRegister(static_cast<uint8_t>(knob.address), byte);
        break;
      case Knob::Kind::Port: machine().SetPortByte(knob.address, byte); break;
      case Knob::Kind::Bios: break;  // a new board text instead
    }
  }

  // Puts back what the call wrote, so that each value meets the board as the road has it.
  void Restore(const Snapshot& snapshot, const std::set<Knob>& written) {
    for (const Knob& knob : written) {
      if (auto it = snapshot.registers.find(knob); it != snapshot.registers.end()) {
        SetKnob(knob, it->second);
      }
    }
    if (machine().CaseOpen() != snapshot.caseOpen) machine().SetCaseOpen(snapshot.caseOpen);
  }

  // One call's results against the documented ones, and the state the library must leave.
  void Check(const Args& args, const Result& result, const Accesses& accesses,
             const std::string& setting) {
    const Expected expected = entry().expect(m_facts, args);
    std::ostringstream problems;
    for (size_t i = 0; i < result.out.size(); ++i) {
      if (!expected.out[i].Holds(result.out[i])) {
        problems << " output " << i + 1 << " is " << result.out[i] << ", documented "
                 << expected.out[i].Describe() << ";";
      }
    }
    if (!expected.returned.Holds(result.returned)) {
      problems << " returned " << result.returned << ", documented "
               << expected.returned.Describe() << ";";
    }
    if (mbsense::gState.SmbusSlaveAddress != kChipSmbusAddress) {
      problems << " left the SMBus address at 0x" << std::hex
               << int(mbsense::gState.SmbusSlaveAddress) << std::dec << ";";
      mbsense::gState.SmbusSlaveAddress = kChipSmbusAddress;
    }
    if (accesses.selectedOtherBank && (machine().ChipRegister(kBankSelect) & 0x07) != 0) {
      problems << " left bank " << (machine().ChipRegister(kBankSelect) & 0x07)
               << " selected;";
    }
    if (problems.str().empty()) return;
    ++m_failures;
    ADD_FAILURE() << road().name << ": " << DescribeCall(entry(), args) << " with " << setting
                  << ":" << problems.str();
  }

  // What `action` read and wrote, decoded as the trace goes by.
  Accesses Traced(const std::function<void()>& action) {
    TraceDecoder decoder(Layout());
    boardsim::Trace& trace = machine().trace();
    trace.SetSink([&decoder](const boardsim::TraceEvent& event) { decoder.Feed(event); });
    trace.Enable(true);
    action();
    trace.Enable(false);
    trace.SetSink(nullptr);
    return decoder.Take();
  }

  // Whether a value set on the machine is what the library reads (latched bits may add to it).
  bool Reaches(const Args& args, const Snapshot& snapshot, const Accesses& accesses,
               const Knob& knob) {
    for (int probe : {0x5A, 0xA5}) {
      Restore(snapshot, accesses.written);
      SetKnob(knob, probe);
      const Accesses seen = Traced([&] { entry().call(args); });
      const auto it = seen.read.find(knob);
      if (it == seen.read.end() || (it->second & probe) != probe) return false;
    }
    return true;
  }

  void SweepArgs(const RoadBoard& board, const std::string& baseText, const Args& args) {
    if (!AttachRoad(baseText)) return;
    const Snapshot snapshot = TakeSnapshot();
    Result result;
    const Accesses accesses = Traced([&] { result = entry().call(args); });
    Check(args, result, accesses, "the board's own values");
    if (std::getenv("MBS_SWEEP_VERBOSE") != nullptr) {
      std::cout << DescribeCall(entry(), args) << " reads";
      for (const auto& [knob, seen] : accesses.read) std::cout << " [" << KnobName(knob) << "]";
      std::cout << "\n";
    }

    for (const auto& [knob, seen] : accesses.read) {
      if (knob.kind == Knob::Kind::Bios) continue;
      if (!Reaches(args, snapshot, accesses, knob)) {
        m_unreachable.insert(KnobName(knob));
      }
      for (int value = 0; value < KnobValueCount(knob) && m_failures < kMaxReportedFailures;
           ++value) {
        Restore(snapshot, accesses.written);
        SetKnob(knob, value);
        Check(args, entry().call(args), accesses, KnobName(knob) + " = " + std::to_string(value));
      }
      Restore(snapshot, accesses.written);
      if (auto it = snapshot.registers.find(knob); it != snapshot.registers.end()) {
        SetKnob(knob, it->second);
      }
    }

    // A BIOS answer lives in the board file: each value is a board of its own.
    for (const auto& [knob, seen] : accesses.read) {
      if (knob.kind != Knob::Kind::Bios) continue;
      for (int value = 0; value < KnobValueCount(knob) && m_failures < kMaxReportedFailures;
           ++value) {
        if (!AttachRoad(board.TextWith(knob, value))) return;
        Check(args, entry().call(args), accesses, KnobName(knob) + " = " + std::to_string(value));
      }
    }
  }

  const RoadBoard* m_board = nullptr;
  RoadFacts m_facts;
  int m_failures = 0;
  std::set<std::string> m_unreachable;
};

TEST_P(RegisterSweep, StaysInDocumentedRange) {
  const RoadBoard board(road());
  m_board = &board;
  const std::string baseText = board.Text();
  ASSERT_TRUE(AttachRoad(baseText));
  m_facts = Facts();
  // The attached road may add arguments (its own port windows): they go round the parts too.
  const std::vector<Args> argList = entry().args(m_facts);
  for (size_t i = GetParam().part; i < argList.size(); i += GetParam().partCount) {
    SweepArgs(board, baseText, argList[i]);
    if (m_failures >= kMaxReportedFailures) break;
  }
  if (m_failures >= kMaxReportedFailures) {
    std::cout << "[ note ] the sweep stopped at its first " << kMaxReportedFailures
              << " failures\n";
  }
  std::string unreachable;
  for (const std::string& name : m_unreachable) unreachable += " " + name;
  if (!unreachable.empty()) {
    // The device replaces these on the library's own access (a sampled input): the machine
    // cannot hold them at a chosen value, so their sweep shows only what the device produced.
    std::cout << "[ note ] not settable through the machine:" << unreachable << "\n";
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, RegisterSweep, ::testing::ValuesIn(AllCases()), CaseName);

// The table above must cover the library's export list exactly.
TEST(RegisterSweepTable, CoversEveryExport) {
  std::ifstream map(std::string(MBS_SOURCE_DIR) + "/sensorlib/mbsense.map");
  ASSERT_TRUE(map) << "cannot read sensorlib/mbsense.map";
  std::set<std::string> exported;
  for (std::string word; map >> word;) {
    const bool exportName = word.starts_with("W_") || word.starts_with("QV_");
    if (exportName && word.ends_with(";")) exported.insert(word.substr(0, word.size() - 1));
  }
  std::set<std::string> swept;
  for (const ExportEntry& entry : Exports()) swept.insert(entry.name);
  EXPECT_EQ(swept, exported);
}

}  // namespace
}  // namespace sweep
