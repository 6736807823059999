// SMBus host cycles, run to completion the moment the start bit is written.
#include "smbus.h"

namespace boardsim {
namespace {

// Host registers, as offsets from the host's base.
constexpr uint16_t kRegStatus = 0x0;
constexpr uint16_t kRegControl = 0x2;
constexpr uint16_t kRegAddress = 0x4;
constexpr uint16_t kRegData = 0x6;
constexpr uint16_t kRegDataHigh = 0x7;
constexpr uint16_t kRegCommand = 0x8;

constexpr uint8_t kControlStart = 0x08;  // control bit 3: run the cycle, reads back 0
constexpr uint8_t kCycleMask = 0x07;  // control bits 0-2: cycle type
enum Cycle : uint8_t { kQuick = 0, kByte = 1, kByteData = 2, kWordData = 3 };
constexpr uint8_t kClearable = AmdSmbusHost::kAbort | AmdSmbusHost::kCollision |
                               AmdSmbusHost::kProtocolError | AmdSmbusHost::kCycleDone |
                               AmdSmbusHost::kTimeout;

}  // namespace

// The power-management base in bits 4-15; the host sits kHostOffset above it.
constexpr uint32_t kPmBaseMask = 0xFFF0;
constexpr uint16_t kHostOffset = 0xE0;

uint16_t AmdSmbusHost::Base() const {
  return static_cast<uint16_t>((m_powerManagementBase.Get() & kPmBaseMask) + kHostOffset);
}

// The block decodes only once the power-management base is programmed.
uint16_t AmdSmbusHost::Size() const {
  const uint32_t pm = m_powerManagementBase.Get();
  return pm == 0xFFFFFFFFu || (pm & kPmBaseMask) == 0 ? 0 : 16;
}

uint8_t AmdSmbusHost::ReadByte(uint16_t offset) {
  if (offset == kRegStatus) return m_status;  // never busy: cycles finish at once
  if (offset == kRegControl) return m_regs[kRegControl] & ~kControlStart;
  return m_regs[offset];
}

void AmdSmbusHost::WriteByte(uint16_t offset, uint8_t value) {
  if (offset == kRegStatus) {
    m_status &= ~(value & kClearable);  // write one to clear
    return;
  }
  if (offset == kRegStatus + 1) return;  // the busy bits of the high status byte are read-only
  m_regs[offset] = value;
  if (offset == kRegControl && (value & kControlStart)) RunCycle(value);
}

int AmdSmbusHost::ClientAt(uint8_t address) const {
  if (m_chip == nullptr) return -1;
  if (address == m_chip->SmbusAddress()) return 0;
  for (int sub = 0; sub < 2; ++sub) {
    const uint8_t a = m_chip->SubClientAddress(sub);
    if (a != 0 && a == address) return sub + 1;
  }
  return -1;
}

uint8_t AmdSmbusHost::ClientRead(int client, uint8_t command) {
  return client == 0 ? m_chip->ReadRegister(command) : m_chip->SubClientRead(client - 1, command);
}

void AmdSmbusHost::ClientWrite(int client, uint8_t command, uint8_t value) {
  if (client == 0) {
    m_chip->WriteRegister(command, value);
  } else {
    m_chip->SubClientWrite(client - 1, command, value);
  }
}

// Quick, byte, byte-data and word-data cycles are modelled;
// other cycle types end in a protocol error, as an unanswered cycle does. A failed cycle leaves
// the data registers as they were.
void AmdSmbusHost::RunCycle(uint8_t control) {
  const uint8_t addressByte = m_regs[kRegAddress];
  const bool read = addressByte & 0x01;
  const int client = ClientAt(addressByte & 0xFE);
  const uint8_t cycle = control & kCycleMask;
  if (client < 0 || cycle > kWordData) {
    m_status |= kProtocolError;
    return;
  }
  const uint8_t command = m_regs[kRegCommand];
  switch (cycle) {
    case kQuick:
      break;
    case kByte:  // the model's clients keep their register pointer in the command register
    case kByteData:
      if (read) {
        m_regs[kRegData] = ClientRead(client, command);
      } else {
        ClientWrite(client, command, m_regs[kRegData]);
      }
      break;
    case kWordData:
      if (read) {
        m_regs[kRegData] = ClientRead(client, command);
        m_regs[kRegDataHigh] = ClientRead(client, static_cast<uint8_t>(command + 1));
      } else {
        ClientWrite(client, command, m_regs[kRegData]);
        ClientWrite(client, static_cast<uint8_t>(command + 1), m_regs[kRegDataHigh]);
      }
      break;
  }
  m_status |= kCycleDone;
}

}  // namespace boardsim
