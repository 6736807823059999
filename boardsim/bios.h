// The BIOS area 0xF0000-0xFFFFF (signature block, board identifiers, raw bytes) and the BIOS's
// system-management call handler for functions 0xA0-0xA3.
#pragma once

#include <array>
#include <cstdint>

#include "board.h"

namespace boardsim {

constexpr uint32_t kBiosStart = 0xF0000;
constexpr uint32_t kBiosSize = 0x10000;
constexpr uint32_t kSignatureLength = 30;  // "$QXR" ... SmiPort at +27, SmiCode at +29
constexpr uint32_t kIdFece0 = 0xFECE0;
constexpr uint32_t kIdFf4f0 = 0xFF4F0;

class BiosImage {
 public:
  explicit BiosImage(const BiosConfig* config);  // nullptr: an empty (all zero) area
  const uint8_t* At(uint32_t address, uint32_t length) const;
  void Put(uint32_t address, const uint8_t* bytes, size_t length);

 private:
  std::array<uint8_t, kBiosSize> m_bytes{};
};

class BiosCallHandler {
 public:
  explicit BiosCallHandler(const BiosConfig& config)
      : m_port(config.smiPort), m_code(config.smiCode), m_calls(config.calls),
        m_caseOpen(config.calls.caseOpen) {}

  uint16_t port() const { return m_port; }
  uint8_t code() const { return m_code; }
  // Whether a byte write of `al` to `port` is a call this handler answers.
  bool Answers(uint16_t port, uint8_t al) const { return port == m_port && al == m_code; }
  // Runs function AH on AX, BX, CX, DX; an unknown function or item leaves them as they were.
  void Call(std::array<uint16_t, 4>& regs);
  bool CaseOpen() const { return m_caseOpen; }
  void SetCaseOpen(bool open) { m_caseOpen = open; }

 private:
  uint16_t m_port;
  uint8_t m_code;
  BiosCallsConfig m_calls;
  bool m_caseOpen;
};

}  // namespace boardsim
