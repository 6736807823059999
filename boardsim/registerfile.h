// One engine for register files described as data: power-on values, read-only bits,
// self-clearing action bits, clear-on-read bits and hooks for contents the part computes.
// Registers are addressed by key = bank << 8 | index; a part without banks uses bank 0.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace boardsim {

constexpr uint16_t RegKey(uint8_t bank, uint8_t index) {
  return static_cast<uint16_t>(bank << 8 | index);
}

// A bit field of a register, by its first bit and width (QEMU's FIELD()).
struct Field {
  uint8_t shift;
  uint8_t length;
  constexpr uint8_t Mask() const { return static_cast<uint8_t>(((1u << length) - 1) << shift); }
  constexpr uint8_t Get(uint8_t value) const {
    return static_cast<uint8_t>((value & Mask()) >> shift);
  }
};

template <class Owner>
struct RegisterDesc {
  uint16_t key = 0;
  uint8_t reset = 0;        // power-on contents
  uint8_t readOnly = 0;     // bits a software write leaves alone
  uint8_t action = 0;       // bits that act when written as 1 and always read back 0
  uint8_t clearOnRead = 0;  // latched bits the part clears once software has read them
  // Contents the part produces itself (a measurement, pins, a latch combined with live
  // comparisons), given what is stored. nullptr: the stored byte.
  uint8_t (*compute)(const Owner&, uint8_t stored) = nullptr;
  // Side effect of a software write, after the writable bits are stored.
  void (*onWrite)(Owner&, uint8_t written) = nullptr;
};

// Registers outside the table are plain storage that powers on as zero.
template <class Owner>
class RegisterFile {
 public:
  using Desc = RegisterDesc<Owner>;
  static constexpr size_t kKeys = 8 * 256;

  RegisterFile(Owner& owner, std::span<const Desc> table) : m_owner(owner) {
    for (const Desc& d : table) m_desc[d.key] = &d;
    m_value.fill(0);
    Reset();
  }

  // Power-on values of every described register; raw contents given by the board are dropped.
  void Reset() {
    m_held.fill(false);
    for (const Desc* d : m_desc) {
      if (d != nullptr) m_value[d->key] = d->reset;
    }
  }

  // What a software read returns, without its side effects.
  uint8_t Peek(uint16_t key) const {
    const Desc* d = m_desc[key];
    if (d == nullptr || m_held[key] || d->compute == nullptr) return m_value[key];
    return d->compute(m_owner, m_value[key]);
  }

  // A software read: clear-on-read bits go once they have been seen.
  uint8_t Read(uint16_t key) {
    const uint8_t value = Peek(key);
    if (const Desc* d = m_desc[key]; d != nullptr) m_value[key] &= ~d->clearOnRead;
    return value;
  }

  // A software write: only writable bits are stored, raw contents stop holding, then the
  // register's side effect runs.
  void Write(uint16_t key, uint8_t value) {
    const Desc* d = m_desc[key];
    m_held[key] = false;
    if (d == nullptr) {
      m_value[key] = value;
      return;
    }
    const uint8_t writable = static_cast<uint8_t>(~(d->readOnly | d->action));
    m_value[key] = static_cast<uint8_t>((m_value[key] & ~writable) | (value & writable));
    if (d->onWrite != nullptr) d->onWrite(m_owner, value);
  }

  // Raw contents from the board or a test: they read back as given until software writes the
  // register. A latch register takes them as its latched bits instead.
  void Hold(uint16_t key, uint8_t value) {
    m_value[key] = value;
    const Desc* d = m_desc[key];
    m_held[key] = d != nullptr && d->clearOnRead == 0 && d->compute != nullptr;
  }

  // The stored byte itself, for the part's own updates (latches, sampled values).
  uint8_t Stored(uint16_t key) const { return m_value[key]; }
  void SetStored(uint16_t key, uint8_t value) { m_value[key] = value; }

 private:
  Owner& m_owner;
  std::array<const Desc*, kKeys> m_desc{};
  std::array<uint8_t, kKeys> m_value{};
  std::array<bool, kKeys> m_held{};
};

}  // namespace boardsim
