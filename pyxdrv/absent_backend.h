// The driver with nothing behind it: a board that did not load, or a platform without port
// access. Reads give all ones as a floating bus does, writes vanish, there is no BIOS area and
// no processor signature.
#pragma once

#include "backend.h"

namespace pyxdrv {

// What S_Platform reports on Linux, with or without hardware: accesses go through the driver.
inline constexpr int32_t kDriverPlatformCode = 2;

class AbsentBackend final : public Backend {
 public:
  // realSleep: SleepMs sleeps for real (a running program); otherwise it returns at once.
  explicit AbsentBackend(bool realSleep) : m_realSleep(realSleep) {}

  int32_t Platform() override { return kDriverPlatformCode; }
  bool PrepareDevice(int32_t id) override;
  bool ReleaseDevice() override { return true; }
  bool OpenPorts() override { return false; }
  bool ClosePorts() override { return true; }
  bool KeepPorts(const PortRange*, size_t) override { return true; }
  bool OpenMemory() override { return false; }
  const uint8_t* MapPhysical(uint32_t, uint32_t, uint32_t) override { return nullptr; }
  bool CloseMemory() override { return true; }

  uint32_t In(AccessPath, uint16_t, PortWidth width) override { return AllOnes(width); }
  bool Out(AccessPath, uint16_t, uint32_t, PortWidth) override { return false; }
  bool Smi(AccessPath, SmiRegisters&) override { return false; }
  std::array<uint32_t, 4> Cpuid(uint32_t) override { return {}; }
  const uint8_t* CpuPhysical(uint32_t, uint32_t) override { return nullptr; }
  void CpuSleep(uint32_t ms) override;

 private:
  bool m_realSleep;
};

// The two devices the sensor library prepares: 103 the port driver, 102 the memory mapper.
inline constexpr int32_t kPortDeviceId = 103;
inline constexpr int32_t kMemoryDeviceId = 102;
constexpr bool IsKnownDevice(int32_t id) { return id == kPortDeviceId || id == kMemoryDeviceId; }

}  // namespace pyxdrv
