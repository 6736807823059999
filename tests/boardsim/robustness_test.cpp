// Random guest accesses on every shipped board: nothing crashes, and what the parts keep
// read-only (identity registers, configuration ids) survives.
#include "sim_test.h"

#include <filesystem>
#include <random>

namespace boardsim::test {
namespace {

// Both ends are inclusive. Rows are drawn equally often, so the narrow device ranges get most of
// the traffic while the first row still reaches every port.
constexpr uint16_t kInteresting[][2] = {
    {0x0000, 0xFFFF}, {0x0290, 0x0297}, {0x0CF8, 0x0CFF}, {0x50E0, 0x50EF},
    {0xE800, 0xE87F}, {0x4030, 0x4033}, {0x00B2, 0x00B3},
};

TEST(Robustness, RandomAccessesOnEveryBoard) {
  for (const auto& entry : std::filesystem::directory_iterator(MBS_BOARDS_DIR)) {
    if (entry.path().extension() != ".toml") continue;
    auto m = LoadBoard(entry.path().filename().string());
    ASSERT_NE(m, nullptr);
    m->Out(0xCF8, 0x80000000u, Width::Dword);
    const uint32_t hostBridge = m->In(0xCFC, Width::Dword);
    // On a board without a chip this is 0xFF before and after, so the final comparison still
    // holds.
    const uint8_t chipId = m->ChipRegister(0x58);
    // The fixed seed is renewed for each board, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (int i = 0; i < 20000; ++i) {
      const auto& range = kInteresting[rng() % std::size(kInteresting)];
      // The arithmetic is wider than 16 bits, so the full range gives 0x10000 and not a zero
      // divisor.
      const auto port = static_cast<uint16_t>(range[0] + rng() % (range[1] - range[0] + 1u));
      const Width width = std::array{Width::Byte, Width::Word, Width::Dword}[rng() % 3];
      const uint32_t value = static_cast<uint32_t>(rng());
      switch (rng() % 4) {
        case 0: m->Out(port, value, width); break;
        case 1: m->In(port, width); break;
        case 2: {
          // The chip pair with a register index then data.
          m->Out(0x295, value & 0x7F, Width::Byte);
          // The data comes from higher bits than the index, so the two vary independently.
          m->Out(0x296, value >> 8, Width::Byte);
          break;
        }
        default: {
          std::array<uint16_t, 4> regs{static_cast<uint16_t>(value), static_cast<uint16_t>(rng()),
                                       static_cast<uint16_t>(rng()), static_cast<uint16_t>(0xB2)};
          m->OutWithRegisters(regs);
        }
      }
      if (i % 1000 == 0) m->AdvanceMs(rng() % 5000);
    }
    // Random writes may have changed the address register or cleared its enable bit, so it is set
    // again.
    m->Out(0xCF8, 0x80000000u, Width::Dword);
    EXPECT_EQ(m->In(0xCFC, Width::Dword), hostBridge) << entry.path();
    EXPECT_EQ(m->ChipRegister(0x58), chipId) << entry.path();
  }
}

}  // namespace
}  // namespace boardsim::test
