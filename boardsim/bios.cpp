// BIOS image layout and the call handler's functions.
#include "bios.h"

#include <cstring>

namespace boardsim {
namespace {

enum Reg { kAx, kBx, kCx, kDx };
// The functions, in AH.
constexpr uint8_t kSmiQuery = 0xA0;
constexpr uint8_t kSmiTemperature = 0xA1;
constexpr uint8_t kSmiFan = 0xA2;
constexpr uint8_t kSmiVoltage = 0xA3;
// A request names item n as BX = kItemSelector + n.
constexpr uint16_t kItemSelector = 0xA0;
constexpr size_t kTemperatureItems = 3;
constexpr size_t kFanItems = 5;
constexpr size_t kVoltageItems = 16;
// The two intrusion requests of kSmiVoltage.
constexpr uint16_t kIntrusionStatus = 0xA0AB;
constexpr uint16_t kIntrusionClear = 0xA1AB;

// Signature block offsets.
constexpr size_t kBlockSmiPort = 27;  // a little-endian word
constexpr size_t kBlockSmiCode = 29;

// Item n of a request when BX names one of `count` items.
bool ItemOf(uint16_t bx, size_t count, size_t* n) {
  *n = static_cast<size_t>(bx) - kItemSelector;
  return bx >= kItemSelector && *n < count;
}

}  // namespace

BiosImage::BiosImage(const BiosConfig* config) {
  if (config == nullptr) return;
  if (config->signatureAt) {
    uint8_t block[kSignatureLength] = {'$', 'Q', 'X', 'R'};
    block[kBlockSmiPort] = static_cast<uint8_t>(config->smiPort & 0xFF);
    block[kBlockSmiPort + 1] = static_cast<uint8_t>(config->smiPort >> 8);
    block[kBlockSmiCode] = config->smiCode;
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
  size_t n = 0;
  switch (function) {
    case kSmiQuery:
      regs[kAx] = m_calls.queryAx;
      regs[kBx] = m_calls.queryBx;
      regs[kCx] = m_calls.queryCx;
      return;
    case kSmiTemperature:
      if (ItemOf(item, kTemperatureItems, &n)) {
        regs[kAx] = n < m_calls.temperatures.size() ? m_calls.temperatures[n] : 0;
      }
      return;
    case kSmiFan:
      if (ItemOf(item, kFanItems, &n)) {
        regs[kAx] = n < m_calls.fans.size() ? m_calls.fans[n] : 0;
      }
      return;
    case kSmiVoltage:
      if (item == kIntrusionStatus) {
        // AL bit 0 is 0 when the case has been opened.
        regs[kAx] = m_caseOpen ? 0x0000 : 0x0001;
      } else if (item == kIntrusionClear) {
        m_caseOpen = false;
        regs[kAx] = 0;
      } else if (ItemOf(item, kVoltageItems, &n)) {
        // Whole volts in AX, hundredths in BX; an item the board lacks reads 0.00 V.
        const auto it = m_calls.voltagesMv.find(static_cast<uint8_t>(n));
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
