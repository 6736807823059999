// A pass's readings, made from the chips' features, and why a source is missing.
#include "machine_sample.h"

#include "board_chip.h"

namespace readings {
namespace {

// Turns one pass over the machine's chips into a Sample. MakeSample settles why either source is
// missing, puts the board's chip ahead of the kernel's, then has ReadingsOf turn each chip's
// features into readings that carry their own position. Sample's queries walk those chips in
// order, and Find and Alarms hand out pointers into the Sample itself. SourceState::Text words a
// missing source from a table of fixed clauses.
struct MissingFacts {
  Missing missing;
  const char* text;
};

// Every reason of a missing board begins "no monitoring hardware found", as scripts look for.
constexpr MissingFacts kMissing[] = {
    {Missing::None, ""},
    {Missing::NotWanted, "not asked for"},
    {Missing::LibraryNotLoadable, "cannot load the sensor library"},
    {Missing::NoMonitoringHardware, "no monitoring hardware found"},
    {Missing::SimulatedBoardHasNoChip,
     "no monitoring hardware found: the simulated board has no monitoring chip the sensor "
     "library knows"},
    {Missing::ServiceUnreachable,
     "no monitoring hardware found: without root the sensor library reaches the chip only "
     "through the hardware service (mbsensed), which is not running"},
    {Missing::ServedByKernel, "the board's chip is served by the kernel driver"},
    {Missing::KernelInitFailed, "cannot read the kernel's sensors"},
    {Missing::NoKernelChips, "the kernel shows no hardware-monitoring chip under /sys/class/hwmon"},
    {Missing::NoKernelReadings, "the kernel's hardware-monitoring chips have no reading"},
};

}  // namespace

std::string SourceState::Text() const {
  const char* text = "";
  for (const MissingFacts& f : kMissing)
    if (f.missing == missing) text = f.text;
  if (detail.empty()) return text;
  switch (missing) {
    // The loader's and libsensors' own messages already say what failed.
    case Missing::LibraryNotLoadable:
    case Missing::KernelInitFailed: return detail;
    // The detail goes in brackets at the end, so the text still begins with the words scripts look
    // for.
    case Missing::NoMonitoringHardware: return std::string(text) + " (" + detail + ")";
    case Missing::SimulatedBoardHasNoChip: return std::string(text) + " (" + detail + ")";
    // With the detail "it87", ServedByKernel gives "the board's chip is served by the kernel
    // driver it87".
    default: return std::string(text) + " " + detail;
  }
}

// Gives one entry per feature, even without a value, so a reading's place in the result equals its
// feature index. chipIndex is only stored, and must be the chip's place in Sample::chips.
std::vector<SampleReading> ReadingsOf(const kernel::Chip& chip, size_t chipIndex) {
  std::vector<SampleReading> out;
  out.reserve(chip.features.size());
  for (size_t i = 0; i < chip.features.size(); ++i) {
    const kernel::Feature& f = chip.features[i];
    SampleReading r;
    r.key = {chip.name, f.name};
    r.label = f.label.empty() ? f.name : f.label;
    r.type = f.type;
    r.value = PrimaryValue(f);
    if (!r.value) {
      // The first of these roles with an error supplies the text; if none has one, error stays
      // empty although the value is absent.
      for (const char* role : {"input", "", "alarm", "average"})
        if (const kernel::Subfeature* s = f.Find(role); s && !s->error.empty()) {
          r.error = s->error;
          break;
        }
    }
    for (const LimitRoleFacts& facts : LimitRoles())
      if (std::optional<double> v = f.Value(facts.name)) r.limits.push_back({facts.role, *v});
    r.alarm = DecideAlarm(f);
    r.graphed = IsGraphed(f.type);
    // Positions, unlike pointers, still hold in a copy of the Sample.
    r.chip = chipIndex;
    r.feature = i;
    out.push_back(std::move(r));
  }
  return out;
}

// Returns nullptr when nothing matches. The pointer leads into this Sample's vectors, so it must
// not outlive them.
const SampleReading* Sample::Find(std::string_view chip, std::string_view feature) const {
  for (const ChipSample& c : chips) {
    if (c.chip.name != chip) continue;
    for (const SampleReading& r : c.readings)
      if (r.key.feature == feature) return &r;
  }
  return nullptr;
}

const SampleReading* Sample::Find(const ReadingKey& key) const {
  return Find(key.chip, key.feature);
}

std::vector<const SampleReading*> Sample::Alarms() const {
  std::vector<const SampleReading*> out;
  for (const ChipSample& c : chips)
    for (const SampleReading& r : c.readings)
      if (r.alarm.active) out.push_back(&r);
  return out;
}

std::vector<kernel::Chip> Sample::Chips() const {
  std::vector<kernel::Chip> out;
  out.reserve(chips.size());
  for (const ChipSample& c : chips) out.push_back(c.chip);
  return out;
}

// Places here can differ from SampleReading::chip: with the board's chip shown first, the kernel
// chip at 0 here is chips[1] in the Sample.
std::vector<kernel::Chip> Sample::KernelChips() const {
  std::vector<kernel::Chip> out;
  for (const ChipSample& c : chips)
    if (c.source == SourceKind::Kernel) out.push_back(c.chip);
  return out;
}

bool Sample::AnyReading() const {
  for (const ChipSample& c : chips)
    if (!c.readings.empty()) return true;
  return false;
}

Sample MakeSample(std::optional<Snapshot> board, std::vector<kernel::Chip> kernelChips,
                  Clock::time_point time, bool valuesOnly) {
  Sample sample;
  sample.time = time;
  sample.valuesOnly = valuesOnly;
  if (kernelChips.empty()) {
    sample.kernelState = {Missing::NoKernelChips, {}};
  } else {
    // Assumed until one chip has a feature; a feature counts even if its value could not be read.
    sample.kernelState = {Missing::NoKernelReadings, {}};
    for (const kernel::Chip& c : kernelChips)
      if (!c.features.empty()) sample.kernelState = {};
  }
  if (!board) {
    sample.boardState = {Missing::NoMonitoringHardware, {}};
  } else {
    // Must run before the kernel chips are moved from below. On a match the board's pass is
    // dropped, and sample.board stays empty.
    for (const kernel::Chip& c : kernelChips)
      if (kernel::IsBoardChip(board->hardware, c)) {
        sample.boardState = {Missing::ServedByKernel, c.prefix};
        break;
      }
  }
  if (board && sample.boardState.Present()) {
    ChipSample chip;
    chip.source = SourceKind::Board;
    // Built from the snapshot before the next line moves it away.
    chip.chip = kernel::BoardChip(*board);
    sample.board = std::move(board);
    sample.chips.push_back(std::move(chip));
  }
  sample.chips.reserve(sample.chips.size() + kernelChips.size());
  for (kernel::Chip& c : kernelChips) {
    ChipSample chip;
    chip.source = SourceKind::Kernel;
    chip.chip = std::move(c);
    sample.chips.push_back(std::move(chip));
  }
  // Runs last, when each chip has its final index: with the board's chip at 0, the first kernel
  // chip's readings get 1.
  for (size_t i = 0; i < sample.chips.size(); ++i)
    sample.chips[i].readings = ReadingsOf(sample.chips[i].chip, i);
  return sample;
}

}  // namespace readings
