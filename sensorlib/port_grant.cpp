#include "port_grant.h"

#include <sys/auxv.h>

#include "access.h"
#include "chipset_regs.h"
#include "smbus_regs.h"

namespace mbsense {
namespace {

// The southbridge monitor decodes a window of 128 ports (its base register's mask is 0xFF80).
constexpr uint32_t kSouthWindowPorts = 0x80;
// The SMBus host's registers the library uses, status (0x0) to command (0x8).
constexpr uint32_t kSmbusPorts = smbus::kRegCommand + 1;

bool g_secureClaimed = false;
bool g_secureForTest = false;

// A range of the library's accesses at base + offset: the driver takes a port's low 16 bits, so
// a range that runs past 0xFFFF continues at port 0.
void Add(PortsInUse& ports, uint32_t first, uint32_t count) {
  first &= 0xFFFF;
  const uint32_t beforeEnd = 0x10000 - first;
  if (count > beforeEnd) {
    Add(ports, 0, count - beforeEnd);
    count = beforeEnd;
  }
  if (ports.count < PortsInUse::kMax) ports.ranges[ports.count++] = {first, count};
}

}  // namespace

PortsInUse PortsOfBoard(const LibraryState& state, bool directCalls) {
  PortsInUse ports;
  Add(ports, kChipIndexPort, 2);
  Add(ports, chipset::kPciAddressPort, 8);  // address 0xCF8-0xCFB, data 0xCFC-0xCFF
  Add(ports, chipset::kInputPortA, 1);
  Add(ports, chipset::kInputPortB, 1);
  if (state.SmbusPath) Add(ports, state.SmbusBase, kSmbusPorts);
  if (state.ChipKind == kChipViaSouth) Add(ports, state.SouthBase, kSouthWindowPorts);
  if (state.SignatureBoard) {
    Add(ports, state.SmiPort, 1);
    if (directCalls) Add(ports, chipset::kPostCodePort, 1);
  }
  return ports;
}

bool SecureExecution() {
  if (g_secureClaimed) return g_secureForTest;
  return getauxval(AT_SECURE) != 0;
}

void ClaimSecureExecutionForTest(bool claimed, bool secure) {
  g_secureClaimed = claimed;
  g_secureForTest = secure;
}

void KeepOnlyPortsOfBoard(bool directCalls) {
  const PortsInUse ports = PortsOfBoard(gState, directCalls);
  PyxCpu_Seam()->KeepPorts(ports.ranges, ports.count);
}

}  // namespace mbsense
