// Fuzz target for the library's attach on a raw BIOS area: 64 KiB images with signature blocks
// near both ends and board identifiers, read on the direct and on the driver path. Whatever the
// image, attach finds exactly the lowest whole "$QXR" block on a 16-byte boundary, makes its
// one BIOS call with that block's port and code, and sets the board flags from the identifier
// bytes at 0xFECE0 and 0xFF4F0.
//
// Input: byte 0 chooses the layout, bytes 1-10 place the blocks and pick identifiers, the rest
// is repeated over the whole image (an empty rest leaves it zero) before blocks and identifiers
// are written over it.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "attach.h"
#include "fuzz_check.h"
#include "machine.h"
#include "simcontrol.h"
#include "state.h"

namespace {

constexpr uint32_t kAreaStart = 0xF0000;
constexpr uint32_t kAreaBytes = 0x10000;
constexpr uint32_t kDriverWindowBytes = 0xFFFF;  // what the library maps on the driver path
constexpr uint32_t kIdA = 0xFECE0 - kAreaStart;
constexpr uint32_t kIdB = 0xFF4F0 - kAreaStart;
constexpr uint32_t kBlockBytes = 30;  // "$QXR" ... port at +27, code at +29

enum Layout : uint8_t {
  kDriverPath = 1 << 0,
  kLowBlock = 1 << 1,
  kHighBlock = 1 << 2,
  kLowAligned = 1 << 3,
  kHighAligned = 1 << 4,
  kIdentifierA = 1 << 5,
  kIdentifierB = 1 << 6,
};
constexpr size_t kHeaderBytes = 11;

// Identifiers of the maker's boards, near misses and bare prefixes.
constexpr std::string_view kIdentifiers[] = {
    "5M38WQ4E", "5M38XQ47", "HN4PR113", "HN5TR221", "HN5TR222", "HN38527A", "HN385271",
    "HN38527",  "9M38527B", "5M38527C", "HN",       "H",        "5M38WQ4",  "XM38WQ4E",
    "hn4pr113", "HN5TR223", "9M",       "5M38XQ4",  "HN38528A", "",
};

using Image = std::array<uint8_t, kAreaBytes>;

// Writes what fits of `bytes` at `offset`: a block near the top runs off the end of the area.
void Put(Image& image, uint32_t offset, const uint8_t* bytes, size_t length) {
  if (offset >= image.size()) return;
  std::memcpy(image.data() + offset, bytes, std::min<size_t>(length, image.size() - offset));
}

// The block's other bytes are whatever the image holds there.
void PutBlock(Image& image, uint32_t offset, const uint8_t* portAndCode) {
  Put(image, offset, reinterpret_cast<const uint8_t*>("$QXR"), 4);
  Put(image, offset + 27, portAndCode, 3);
}

Image BuildImage(const uint8_t* data, size_t size) {
  Image image{};
  if (size > kHeaderBytes) {
    const uint8_t* fill = data + kHeaderBytes;
    const size_t fillBytes = size - kHeaderBytes;
    for (size_t i = 0; i < image.size(); ++i) image[i] = fill[i % fillBytes];
  }
  const uint8_t layout = data[0];
  if (layout & kIdentifierA) {
    const std::string_view id = kIdentifiers[data[9] % std::size(kIdentifiers)];
    Put(image, kIdA, reinterpret_cast<const uint8_t*>(id.data()), id.size());
  }
  if (layout & kIdentifierB) {
    const std::string_view id = kIdentifiers[data[10] % std::size(kIdentifiers)];
    Put(image, kIdB, reinterpret_cast<const uint8_t*>(id.data()), id.size());
  }
  // The high block first, so that a low block placed over it wins where they meet.
  if (layout & kHighBlock) {
    uint32_t offset = kAreaBytes - 1 - data[2];
    if (layout & kHighAligned) offset &= ~0xFu;
    PutBlock(image, offset, data + 6);
  }
  if (layout & kLowBlock) {
    uint32_t offset = data[1];
    if (layout & kLowAligned) offset &= ~0xFu;
    PutBlock(image, offset, data + 3);
  }
  return image;
}

struct Signature {
  bool found = false;
  uint16_t port = 0;
  uint8_t code = 0;
};

// The lowest block on a 16-byte boundary whose 30 bytes all lie inside what the library sees.
Signature ExpectedSignature(const Image& image, uint32_t visibleBytes) {
  for (uint32_t at = 0; at + kBlockBytes <= visibleBytes; at += 16) {
    if (std::memcmp(image.data() + at, "$QXR", 4) != 0) continue;
    return {true, static_cast<uint16_t>(image[at + 27] | image[at + 28] << 8), image[at + 29]};
  }
  return {};
}

bool At(const Image& image, uint32_t offset, std::string_view text) {
  return std::memcmp(image.data() + offset, text.data(), text.size()) == 0;
}

void CheckBoardFlags(const Image& image) {
  const mbsense::LibraryState& s = mbsense::gState;
  FUZZ_CHECK(s.Board5M38WQ4E == (At(image, kIdA, "5M38WQ4E") ? 1 : 0), "Board5M38WQ4E");
  FUZZ_CHECK(s.Board5M38XQ47 == (At(image, kIdA, "5M38XQ47") ? 1 : 0), "Board5M38XQ47");
  FUZZ_CHECK(s.BoardHN4PR113 == (At(image, kIdB, "HN4PR113") ? 1 : 0), "BoardHN4PR113");
  const int hn5tr = At(image, kIdB, "HN5TR221") ? 1 : At(image, kIdB, "HN5TR222") ? 2 : 0;
  FUZZ_CHECK(s.BoardHN5TR == hn5tr, "BoardHN5TR");
  FUZZ_CHECK(s.BoardHN38527 == (At(image, kIdB, "HN38527") ? 1 : 0), "BoardHN38527");
  const bool maker = At(image, kIdB, "HN") || At(image, kIdA, "HN") || At(image, kIdA, "5M") ||
                     At(image, kIdA, "9M");
  FUZZ_CHECK(s.MakerBoard == (maker ? 1 : 0), "MakerBoard");
}

// A board with nothing but the BIOS: its call handler answers on the port and code that the
// image's signature block names, so that the attach's call is seen as a BIOS call.
std::string BoardFor(bool driverPath, const Signature& signature) {
  char toml[256];
  std::snprintf(toml, sizeof toml,
                "[machine]\nplatform_code = %d\ncpu_signature = 0x683\n"
                "[bios]\nsmi_port = %u\nsmi_code = %u\n"
                "[bios.calls]\nquery_ax = 0x087F\nquery_bx = 7\nquery_cx = 0x1F\n",
                driverPath ? 2 : 1, signature.port, signature.code);
  return toml;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  // Each input's machine takes its copy of the BIOS area with it when replaced, so every input
  // may take the driver path, however long the run.
  const bool driverPath = (data[0] & kDriverPath) != 0;

  const Image image = BuildImage(data, size);
  const Signature expected = ExpectedSignature(image, driverPath ? kDriverWindowBytes : kAreaBytes);
  std::string error;
  std::shared_ptr<boardsim::Machine> machine =
      boardsim::Machine::LoadToml(BoardFor(driverPath, expected), "bios scan board", &error);
  FUZZ_CHECK(machine != nullptr, "the harness's board loads");
  machine->SetBiosBytes(kAreaStart, image.data(), image.size());
  machine->trace().Enable(true);

  mbsense::ResetStateForTest();
  pyxdrv::UseSimulatedMachine(machine);
  mbsense::Attach();

  const mbsense::LibraryState& s = mbsense::gState;
  FUZZ_CHECK(s.UseDriver == (driverPath ? 1 : 0), "UseDriver follows the platform code");
  FUZZ_CHECK(s.SignatureBoard == 0 || s.SignatureBoard == 1, "SignatureBoard is 0 or 1");
  FUZZ_CHECK(s.SignatureBoard == (expected.found ? 1 : 0), "the signature found is the lowest whole block");
  FUZZ_CHECK(s.SmiPort == expected.port && s.SmiCode == expected.code, "port and code from that block");
  FUZZ_CHECK(s.ChipKind == (expected.found ? mbsense::kChipBios : mbsense::kChipNone),
             "a signature board reads through the BIOS");
  CheckBoardFlags(image);
  FUZZ_CHECK(s.DualCpu == s.BoardHN38527, "without a known host bridge, HN38527 means two processors");

  // The first BIOS call is the query made at attach, and there is none without a signature.
  const boardsim::TraceEvent* firstCall = nullptr;
  for (const boardsim::TraceEvent& event : machine->trace().events()) {
    if (event.kind == boardsim::TraceEvent::Kind::BiosCall) {
      firstCall = &event;
      break;
    }
  }
  FUZZ_CHECK((firstCall != nullptr) == expected.found, "a BIOS call exactly on a signature board");
  if (firstCall != nullptr) {
    const std::array<uint16_t, 4> query{static_cast<uint16_t>(0xA000 | expected.code), 0, 0,
                                        expected.port};
    FUZZ_CHECK(firstCall->regsBefore == query, "the attach's call is the query on the block's port");
  }

  mbsense::Detach();
  pyxdrv::UseSimulatedMachine(nullptr);
  return 0;
}
