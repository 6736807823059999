// The board chip in the kernel model, and where the two sources overlap.
#include "board_chip.h"

namespace readings::kernel {
namespace {

void AddValue(Feature* f, const std::string& role, std::optional<double> value, bool inUnit) {
  if (!value) return;
  Subfeature s;
  s.name = role.empty() ? f->name : f->name + "_" + role;
  s.role = role;
  s.readable = true;
  s.inUnit = inUnit;
  s.value = value;
  f->subfeatures.push_back(std::move(s));
}

}  // namespace

FeatureType BoardFeatureType(readings::Kind kind) {
  switch (kind) {
    case readings::Kind::Voltage: return FeatureType::Voltage;
    case readings::Kind::Temperature: return FeatureType::Temperature;
    case readings::Kind::Fan: return FeatureType::Fan;
    case readings::Kind::Intrusion: return FeatureType::Intrusion;
  }
  return FeatureType::Unknown;
}

std::string BoardFeatureName(const readings::Reading& r) {
  switch (r.kind) {
    case readings::Kind::Voltage: return "in" + std::to_string(r.index);
    case readings::Kind::Temperature: return "temp" + std::to_string(r.index);
    case readings::Kind::Fan: return "fan" + std::to_string(r.index);
    case readings::Kind::Intrusion: return "intrusion0";
  }
  return "";
}

Chip BoardChip(const readings::Snapshot& snap) {
  Chip chip;
  chip.prefix = "mbsense";
  chip.bus = "virtual";
  chip.name = kBoardChipName;
  chip.adapter = snap.hardware.access;
  chip.stableId = "mbsense";
  chip.features.reserve(snap.readings.size());
  for (const readings::Reading& r : snap.readings) {
    Feature f;
    f.name = BoardFeatureName(r);
    f.label = r.label;
    f.type = BoardFeatureType(r.kind);
    f.subfeatures.reserve(5);
    std::optional<double> beep;
    if (auto b = r.beep()) beep = *b ? 1.0 : 0.0;
    switch (r.kind) {
      case readings::Kind::Voltage:
        AddValue(&f, "input", r.value, true);
        AddValue(&f, "min", r.low, true);
        AddValue(&f, "max", r.high, true);
        break;
      case readings::Kind::Temperature:
        AddValue(&f, "input", r.value, true);
        AddValue(&f, "max", r.high, true);
        AddValue(&f, "max_hyst", r.low, true);
        break;
      case readings::Kind::Fan:
        AddValue(&f, "input", r.value, true);
        AddValue(&f, "min", r.low, true);
        break;
      case readings::Kind::Intrusion:
        AddValue(&f, "alarm", r.value, false);
        AddValue(&f, "beep", beep, false);
        chip.features.push_back(std::move(f));
        continue;
    }
    AddValue(&f, "alarm", r.alarm() ? 1.0 : 0.0, false);
    AddValue(&f, "beep", beep, false);
    chip.features.push_back(std::move(f));
  }
  return chip;
}

bool IsBoardChip(const readings::Hardware& hw, const Chip& chip) {
  if (chip.bus != "isa") return false;
  // The port pair's index port is base + 5 (0x295 for a chip at 0x290).
  if (hw.road == MBS_ROAD_ISA) return chip.address == (hw.roadPort & ~7);
  if (hw.road == MBS_ROAD_SOUTH) return chip.address == hw.roadPort;
  return false;
}

bool BoardChipShown(const readings::Hardware& hw, const std::vector<Chip>& kernelChips) {
  for (const Chip& c : kernelChips)
    if (IsBoardChip(hw, c)) return false;
  return true;
}

std::vector<Chip> AllChips(const readings::Snapshot* board, std::vector<Chip> kernelChips,
                           bool* boardShown) {
  const bool shown = board != nullptr && BoardChipShown(board->hardware, kernelChips);
  if (boardShown) *boardShown = shown;
  if (shown) kernelChips.insert(kernelChips.begin(), BoardChip(*board));
  return kernelChips;
}

}  // namespace readings::kernel
