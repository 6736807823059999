// The board chip in the kernel model, and where the two sources overlap.
#include "board_chip.h"

namespace kernel {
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

Chip BoardChip(const readings::Snapshot& snap) {
  Chip chip;
  chip.prefix = "mbsense";
  chip.bus = "virtual";
  chip.name = "mbsense-virtual-0";
  chip.adapter = snap.hardware.access;
  chip.stableId = "mbsense";
  for (const readings::Reading& r : snap.readings) {
    Feature f;
    f.label = r.label;
    std::optional<double> beep;
    if (auto b = r.beep()) beep = *b ? 1.0 : 0.0;
    switch (r.kind) {
      case readings::Kind::Voltage:
        f.type = FeatureType::Voltage;
        f.name = "in" + std::to_string(r.index);
        AddValue(&f, "input", r.value, true);
        AddValue(&f, "min", r.low, true);
        AddValue(&f, "max", r.high, true);
        break;
      case readings::Kind::Temperature:
        f.type = FeatureType::Temperature;
        f.name = "temp" + std::to_string(r.index);
        AddValue(&f, "input", r.value, true);
        AddValue(&f, "max", r.high, true);
        AddValue(&f, "max_hyst", r.low, true);
        break;
      case readings::Kind::Fan:
        f.type = FeatureType::Fan;
        f.name = "fan" + std::to_string(r.index);
        AddValue(&f, "input", r.value, true);
        AddValue(&f, "min", r.low, true);
        break;
      case readings::Kind::Intrusion:
        f.type = FeatureType::Intrusion;
        f.name = "intrusion0";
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

std::vector<Chip> AllChips(const readings::Snapshot* board, std::vector<Chip> kernelChips,
                           bool* boardShown) {
  bool shown = board != nullptr;
  for (const Chip& c : kernelChips)
    if (shown && IsBoardChip(board->hardware, c)) shown = false;
  if (boardShown) *boardShown = shown;
  if (shown) kernelChips.insert(kernelChips.begin(), BoardChip(*board));
  return kernelChips;
}

}  // namespace kernel
