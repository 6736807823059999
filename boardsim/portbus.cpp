// Port dispatch by address, with accesses that straddle windows split into byte cycles.
#include "portbus.h"

namespace boardsim {

uint32_t ByteDevice::Read(uint16_t offset, Width width) {
  uint32_t value = 0;
  for (unsigned i = 0; i < BytesOf(width); ++i) {
    value |= static_cast<uint32_t>(ReadByte(static_cast<uint16_t>(offset + i))) << (8 * i);
  }
  return value;
}

void ByteDevice::Write(uint16_t offset, uint32_t value, Width width) {
  for (unsigned i = 0; i < BytesOf(width); ++i) {
    WriteByte(static_cast<uint16_t>(offset + i), static_cast<uint8_t>(value >> (8 * i)));
  }
}

PortDevice* PortBus::Find(uint16_t port, unsigned bytes, uint16_t* offset) const {
  for (PortDevice* device : m_devices) {
    const uint32_t rel = static_cast<uint16_t>(port - device->Base());
    if (rel + bytes <= device->Size()) {
      *offset = static_cast<uint16_t>(rel);
      return device;
    }
  }
  return nullptr;
}

uint32_t PortBus::Read(uint16_t port, Width width) {
  const unsigned bytes = BytesOf(width);
  uint16_t offset = 0;
  if (PortDevice* device = Find(port, bytes, &offset)) return device->Read(offset, width);
  if (bytes == 1) return 0xFF;
  uint32_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) {
    value |= Read(static_cast<uint16_t>(port + i), Width::Byte) << (8 * i);
  }
  return value;
}

void PortBus::Write(uint16_t port, uint32_t value, Width width) {
  const unsigned bytes = BytesOf(width);
  uint16_t offset = 0;
  if (PortDevice* device = Find(port, bytes, &offset)) {
    device->Write(offset, value, width);
    return;
  }
  if (bytes == 1) return;
  for (unsigned i = 0; i < bytes; ++i) {
    Write(static_cast<uint16_t>(port + i), (value >> (8 * i)) & 0xFF, Width::Byte);
  }
}

}  // namespace boardsim
