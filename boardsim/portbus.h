// The I/O port bus: devices claim a window (base and size, which may move when software
// reprograms a base register) and see offsets inside it, never absolute ports.
#pragma once

#include <cstdint>
#include <vector>

#include "machine.h"

namespace boardsim {

constexpr unsigned BytesOf(Width width) { return static_cast<unsigned>(width) / 8; }

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint16_t Base() const = 0;
  // 0 while the device decodes nothing (an unprogrammed base register).
  virtual uint16_t Size() const = 0;
  // An access that lies wholly inside the window.
  virtual uint32_t Read(uint16_t offset, Width width) = 0;
  virtual void Write(uint16_t offset, uint32_t value, Width width) = 0;
};

// A device of 8-bit registers: a wider access is split into byte cycles, lowest port first,
// as the bus bridge does for an 8-bit device.
class ByteDevice : public PortDevice {
 public:
  virtual uint8_t ReadByte(uint16_t offset) = 0;
  virtual void WriteByte(uint16_t offset, uint8_t value) = 0;
  uint32_t Read(uint16_t offset, Width width) override;
  void Write(uint16_t offset, uint32_t value, Width width) override;
};

class PortBus {
 public:
  // Earlier devices win where windows overlap.
  void Attach(PortDevice* device) { m_devices.push_back(device); }
  // Unclaimed ports read all ones (a floating bus) and ignore writes.
  uint32_t Read(uint16_t port, Width width);
  void Write(uint16_t port, uint32_t value, Width width);

 private:
  PortDevice* Find(uint16_t port, unsigned bytes, uint16_t* offset) const;
  std::vector<PortDevice*> m_devices;
};

// A fixed input port such as the chipset's 0x4030/0x4032: reads its byte, ignores writes.
class FixedInputPort : public ByteDevice {
 public:
  FixedInputPort(uint16_t port, uint8_t value) : m_port(port), m_value(value) {}
  void Set(uint8_t value) { m_value = value; }
  uint16_t Base() const override { return m_port; }
  uint16_t Size() const override { return 1; }
  uint8_t ReadByte(uint16_t) override { return m_value; }
  void WriteByte(uint16_t, uint8_t) override {}

 private:
  uint16_t m_port;
  uint8_t m_value;
};

}  // namespace boardsim
