// BIOS image layout and the call handler's functions.
#include "bios.h"

#include <cstring>

namespace boardsim {
namespace {

enum Reg { kAx, kBx, kCx, kDx };
constexpr uint8_t kQuery = 0xA0;
constexpr uint8_t kTemperature = 0xA1;
constexpr uint8_t kFan = 0xA2;
constexpr uint8_t kVoltage = 0xA3;
constexpr uint16_t kIntrusionReport = 0xA0AB;
constexpr uint16_t kIntrusionClear = 0xA1AB;

}  // namespace

BiosImage::BiosImage(const BiosConfig* config) {
  if (config == nullptr) return;
  if (config->signatureAt) {
    uint8_t block[kSignatureLength] = {'$', 'Q', 'X', 'R'};
    block[27] = static_cast<uint8_t>(config->smiPort & 0xFF);
    block[28] = static_cast<uint8_t>(config->smiPort >> 8);
    block[29] = config->smiCode;
    Put(*config->signatureAt, block, sizeof block);
  }
  Put(kIdFece0, reinterpret_cast<const uint8_t*>(config->idFece0.data()), config->idFece0.size());
  Put(kIdFf4f0, reinterpret_cast<const uint8_t*>(config->idFf4f0.data()), config->idFf4f0.size());
  // Raw bytes last, so that they can overlay anything above.
  for (const auto& [address, bytes] : config->bytes) Put(address, bytes.data(), bytes.size());
}

// The loader has checked that every piece lies inside the area; clip anyway.
void BiosImage::Put(uint32_t address, const uint8_t* bytes, size_t length) {
  if (address < kBiosStart || address >= kBiosStart + kBiosSize) return;
  const size_t room = kBiosStart + kBiosSize - address;
  std::memcpy(m_bytes.data() + (address - kBiosStart), bytes, length < room ? length : room);
}

const uint8_t* BiosImage::At(uint32_t address, uint32_t length) const {
  if (address < kBiosStart || address >= kBiosStart + kBiosSize) return nullptr;
  if (length > kBiosStart + kBiosSize - address) return nullptr;
  return m_bytes.data() + (address - kBiosStart);
}

void BiosCallHandler::Call(std::array<uint16_t, 4>& regs) {
  const uint8_t function = static_cast<uint8_t>(regs[kAx] >> 8);
  const uint16_t item = regs[kBx];
  switch (function) {
    case kQuery:
      regs[kAx] = m_calls.queryAx;
      regs[kBx] = m_calls.queryBx;
      regs[kCx] = m_calls.queryCx;
      return;
    case kTemperature:
      if (item >= 0xA0 && item <= 0xA2) {
        const size_t n = item - 0xA0;
        regs[kAx] = n < m_calls.temperatures.size() ? m_calls.temperatures[n] : 0;
      }
      return;
    case kFan:
      if (item >= 0xA0 && item <= 0xA4) {
        const size_t n = item - 0xA0;
        regs[kAx] = n < m_calls.fans.size() ? m_calls.fans[n] : 0;
      }
      return;
    case kVoltage:
      if (item == kIntrusionReport) {
        // AL bit 0 is 0 when the case has been opened.
        regs[kAx] = m_caseOpen ? 0x0000 : 0x0001;
      } else if (item == kIntrusionClear) {
        m_caseOpen = false;
        regs[kAx] = 0;
      } else if (item >= 0xA0 && item <= 0xAF) {
        // Whole volts in AX, hundredths in BX; an item the board lacks reads 0.00 V.
        const auto it = m_calls.voltagesMv.find(static_cast<uint8_t>(item - 0xA0));
        const uint32_t mv = it == m_calls.voltagesMv.end() ? 0 : it->second;
        regs[kAx] = static_cast<uint16_t>(mv / 1000);
        regs[kBx] = static_cast<uint16_t>(mv % 1000 / 10);
      }
      return;
    default:
      return;
  }
}

}  // namespace boardsim
