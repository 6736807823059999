// Text, JSON, Prometheus and CSV renderings of a snapshot.
#include "format.h"

#include "sensor_history.h"
#include "sensors_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace mbsensors {
namespace {

using readings::Hardware;
using readings::Kind;

struct KindInfo {
  Kind kind;
  const char* unit;      // shown after the value
  const char* csvUnit;   // CSV column suffix
};

constexpr KindInfo kKinds[] = {
    {Kind::Voltage, "V", "volts"},
    {Kind::Temperature, "\u00B0C", "celsius"},
    {Kind::Fan, "RPM", "rpm"},
    {Kind::Intrusion, "", "open"},
};

const KindInfo& Info(Kind kind) {
  for (const KindInfo& k : kKinds)
    if (k.kind == kind) return k;
  return kKinds[0];
}

std::string Printf(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// A value in the reading's unit, as the text form shows it; a temperature already in degrees
// Fahrenheit when `fahrenheit` (see Shown).
std::string ValueText(Kind kind, double v, bool fahrenheit = false) {
  switch (kind) {
    case Kind::Voltage: return Printf("%+.3f V", v);
    case Kind::Temperature: return Printf(fahrenheit ? "%+.0f \u00B0F" : "%+.0f \u00B0C", v);
    case Kind::Fan: return Printf("%.0f RPM", v);
    case Kind::Intrusion: return v != 0 ? "OPENED" : "closed";
  }
  return {};
}

std::string LimitsText(const Reading& r, bool fahrenheit) {
  switch (r.kind) {
    case Kind::Voltage:
      if (r.low && r.high)
        return "(min = " + ValueText(r.kind, *r.low) + ", max = " + ValueText(r.kind, *r.high) + ")";
      break;
    case Kind::Temperature:
      if (r.high && r.low)
        return "(high = " + ValueText(r.kind, *r.high, fahrenheit) +
               ", hyst = " + ValueText(r.kind, *r.low, fahrenheit) +
               ")";
      break;
    case Kind::Fan:
      if (r.low) return "(min = " + ValueText(r.kind, *r.low) + ")";
      break;
    case Kind::Intrusion: break;
  }
  return {};
}

// Width of the widest cell of a column, counting a UTF-8 sequence as one character.
size_t DisplayWidth(const std::string& s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(),
                                           [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string Pad(const std::string& s, size_t width, bool right) {
  size_t w = DisplayWidth(s);
  if (w >= width) return s;
  std::string fill(width - w, ' ');
  return right ? fill + s : s + fill;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

// A CSV field as RFC 4180 writes it: quoted when it holds a comma, a quote or a line break.
std::string CsvCell(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string Hex(int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned>(v));
  return buf;
}

}  // namespace

void Extremes::Add(const std::vector<Reading>& readings) {
  for (const Reading& r : readings) {
    auto [it, inserted] = byId.try_emplace(r.id, Range{r.value, r.value});
    if (!inserted) {
      it->second.min = std::min(it->second.min, r.value);
      it->second.max = std::max(it->second.max, r.value);
    }
  }
}

namespace {

// A value without its unit, for the narrow layouts where the column heading is the unit.
std::string BareValue(Kind kind, double v) {
  switch (kind) {
    case Kind::Voltage: return Printf("%+.3f", v);
    case Kind::Temperature: return Printf("%+.0f", v);
    case Kind::Fan: return Printf("%.0f", v);
    case Kind::Intrusion: return v != 0 ? "OPENED" : "closed";
  }
  return {};
}

std::string CompactLimitsText(const Reading& r) {
  switch (r.kind) {
    case Kind::Voltage:
      if (r.low && r.high) return BareValue(r.kind, *r.low) + ".." + ValueText(r.kind, *r.high);
      break;
    case Kind::Temperature:
      if (r.high && r.low)
        return "high " + BareValue(r.kind, *r.high) + ", hyst " + BareValue(r.kind, *r.low);
      break;
    case Kind::Fan:
      if (r.low) return "min " + BareValue(r.kind, *r.low);
      break;
    case Kind::Intrusion: break;
  }
  return {};
}

// The columns of the text form from the widest to the narrowest; the first whose widest line
// fits the terminal is used. The beep switch is a setting rather than a reading, so it goes
// before the limits; the value and the alarm always stay.
struct Layout {
  bool compact, beep, limits, seen;
};
constexpr Layout kLayouts[] = {
    {false, true, true, true},
    {true, true, true, true},
    {true, false, true, true},
    {true, false, false, true},
    {true, false, false, false},
};

// A temperature in the unit shown: -f converts as `sensors -f` does.
double Shown(Kind kind, double celsius, bool fahrenheit) {
  return kind == Kind::Temperature && fahrenheit ? CelsiusToFahrenheit(celsius) : celsius;
}

}  // namespace

std::string FormatText(const Snapshot& snap, const Extremes* extremes, size_t width,
                       bool fahrenheit) {
  const Hardware& hw = snap.hardware;
  // A header line wider than the terminal is cut with an ellipsis: wrapped, it would shift the
  // screen that the watch redraws in place.
  auto fit = [width](std::string line) {
    if (width == 0 || DisplayWidth(line) <= width) return line + "\n";
    std::string cut;
    size_t shown = 0;
    for (char c : line) {
      const bool starts = (c & 0xC0) != 0x80;
      if (starts && ++shown > width - 1) break;
      cut += c;
    }
    return cut + "\u2026\n";
  };
  std::string out;
  out += fit("Hardware: " + hw.chipName + " (chip kind " + Hex(hw.chipKind) + ")");
  out += fit("Access:   " + hw.access);
  std::string board = hw.dualCpu ? "dual CPU" : "single CPU";
  board += std::string(", maker's board: ") + (hw.makerBoard ? "yes" : "no");
  board += std::string(", BIOS signature: ") + (hw.signatureBoard ? "yes" : "no");
  out += fit("Board:    " + board);
  if (snap.readings.empty()) return out;
  out += "\n";

  struct Row {
    std::string label, value, limits, compactLimits, alarm, beep, seen, compactSeen;
  };
  std::vector<Row> rows;
  for (const Reading& reading : snap.readings) {
    Reading r = reading;
    r.value = Shown(r.kind, r.value, fahrenheit);
    if (r.high) r.high = Shown(r.kind, *r.high, fahrenheit);
    if (r.low) r.low = Shown(r.kind, *r.low, fahrenheit);
    Row row;
    row.label = r.label + ":";
    row.value = ValueText(r.kind, r.value, fahrenheit);
    row.limits = LimitsText(r, fahrenheit);
    row.compactLimits = CompactLimitsText(r);
    row.alarm = r.alarm() ? "ALARM" : "";
    if (auto beep = r.beep()) row.beep = std::string("beep: ") + (*beep ? "on" : "off");
    if (extremes && r.kind != Kind::Intrusion) {
      auto it = extremes->byId.find(r.id);
      if (it != extremes->byId.end()) {
        const double low = Shown(r.kind, it->second.min, fahrenheit);
        const double high = Shown(r.kind, it->second.max, fahrenheit);
        row.seen = "[seen " + ValueText(r.kind, low, fahrenheit) + " .. " +
                   ValueText(r.kind, high, fahrenheit) + "]";
        row.compactSeen = "[" + BareValue(r.kind, low) + ".." + BareValue(r.kind, high) + "]";
      }
    }
    rows.push_back(row);
  }

  auto render = [&rows](const Layout& layout) {
    size_t wLabel = 0, wValue = 0, wLimits = 0, wBeep = 0;
    for (const Row& row : rows) {
      wLabel = std::max(wLabel, DisplayWidth(row.label));
      wValue = std::max(wValue, DisplayWidth(row.value));
      if (layout.limits)
        wLimits = std::max(wLimits, DisplayWidth(layout.compact ? row.compactLimits : row.limits));
      if (layout.beep) wBeep = std::max(wBeep, DisplayWidth(row.beep));
    }
    std::string text;
    size_t widest = 0;
    for (const Row& row : rows) {
      std::string line = Pad(row.label, wLabel, false) + "  " + Pad(row.value, wValue, true);
      if (wLimits) line += "  " + Pad(layout.compact ? row.compactLimits : row.limits, wLimits, false);
      line += "  " + Pad(row.alarm, 5, false);
      if (wBeep) line += "  " + Pad(row.beep, wBeep, false);
      const std::string& seen = layout.compact ? row.compactSeen : row.seen;
      if (layout.seen && !seen.empty()) line += "  " + seen;
      while (!line.empty() && line.back() == ' ') line.pop_back();
      widest = std::max(widest, DisplayWidth(line));
      text += line + "\n";
    }
    return std::make_pair(text, widest);
  };
  for (const Layout& layout : kLayouts) {
    auto [text, widest] = render(layout);
    if (width == 0 || widest <= width || &layout == &kLayouts[std::size(kLayouts) - 1])
      return out + text;
  }
  return out;
}

// The kernel's chips under "kernel_chips": chip, feature and subfeature as libsensors names them.
std::string KernelChipsJson(const std::vector<kernel::Chip>& chips) {
  static constexpr const char* kTypes[] = {"voltage", "fan",  "temperature", "power",
                                           "energy",  "current", "humidity", "vid",
                                           "intrusion", "beep_enable", "unknown"};
  std::string out = "  \"kernel_chips\": [";
  for (size_t c = 0; c < chips.size(); ++c) {
    const kernel::Chip& chip = chips[c];
    out += c ? ",\n    {" : "\n    {";
    out += "\"name\": " + JsonString(chip.name) + ", \"prefix\": " + JsonString(chip.prefix) +
           ", \"bus\": " + JsonString(chip.bus) + ", \"adapter\": " +
           (chip.adapter.empty() ? std::string("null") : JsonString(chip.adapter)) +
           ", \"path\": " + JsonString(chip.path) + ", \"chip\": " + JsonString(chip.stableId) +
           ",\n     \"features\": [";
    for (size_t i = 0; i < chip.features.size(); ++i) {
      const kernel::Feature& f = chip.features[i];
      out += i ? ",\n      {" : "\n      {";
      out += "\"name\": " + JsonString(f.name) + ", \"label\": " + JsonString(f.label) +
             ", \"type\": " + JsonString(kTypes[static_cast<int>(f.type)]) + ", \"subfeatures\": {";
      bool first = true;
      for (const kernel::Subfeature& s : f.subfeatures) {
        if (!s.readable) continue;
        out += first ? "" : ", ";
        out += JsonString(s.name) + ": " + (s.value ? JsonNumber(*s.value) : std::string("null"));
        first = false;
      }
      out += "}}";
    }
    out += chip.features.empty() ? "]}" : "\n     ]}";
  }
  out += chips.empty() ? "]\n" : "\n  ]\n";
  return out;
}

std::string FormatJson(const Snapshot& snap, const std::string& time) {
  return FormatJson(&snap, {}, time);
}

std::string FormatJson(const Snapshot* board, const std::vector<kernel::Chip>& kernelChips,
                       const std::string& time) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  std::string out = "{\n";
  out += "  \"schema\": \"mbsensors/1\",\n";
  out += "  \"time\": " + JsonString(time) + ",\n";
  if (!board) {
    out += "  \"library_version\": null,\n  \"hardware\": null,\n  \"readings\": [],\n";
    return out + KernelChipsJson(kernelChips) + "}\n";
  }
  const Snapshot& snap = *board;
  const Hardware& hw = snap.hardware;
  out += "  \"library_version\": " + std::to_string(hw.libraryVersion) + ",\n";
  out += "  \"hardware\": {\n";
  out += "    \"chip_kind\": " + std::to_string(hw.chipKind) + ",\n";
  out += "    \"chip_kind_hex\": " + JsonString(Hex(hw.chipKind)) + ",\n";
  out += "    \"name\": " + JsonString(hw.chipName) + ",\n";
  out += "    \"access\": " + JsonString(hw.access) + ",\n";
  out += "    \"platform_code\": " + std::to_string(hw.platformCode) + ",\n";
  out += std::string("    \"signature_board\": ") + flag(hw.signatureBoard) + ",\n";
  out += std::string("    \"dual_cpu\": ") + flag(hw.dualCpu) + ",\n";
  out += std::string("    \"maker_board\": ") + flag(hw.makerBoard) + ",\n";
  out += "    \"cpu_a_vid_mv\": " + std::to_string(hw.vidA) + ",\n";
  out += "    \"cpu_b_vid_mv\": " + std::to_string(hw.vidB) + "\n";
  out += "  },\n";
  out += "  \"readings\": [";
  for (size_t i = 0; i < snap.readings.size(); ++i) {
    const Reading& r = snap.readings[i];
    const KindInfo& k = Info(r.kind);
    out += i ? ",\n    {" : "\n    {";
    out += "\"id\": " + JsonString(r.id);
    out += ", \"kind\": " + JsonString(readings::KindName(r.kind));
    out += ", \"label\": " + JsonString(r.label);
    out += ", \"index\": " + std::to_string(r.index);
    out += ", \"raw\": " + std::to_string(r.raw);
    out += ", \"value\": " + JsonNumber(r.value);
    out += ", \"unit\": " + JsonString(r.kind == Kind::Temperature ? "C" : k.unit);
    if (r.rawHigh) out += ", \"raw_high\": " + std::to_string(*r.rawHigh);
    if (r.rawLow) out += ", \"raw_low\": " + std::to_string(*r.rawLow);
    if (r.high) out += ", \"high\": " + JsonNumber(*r.high);
    if (r.low) out += ", \"low\": " + JsonNumber(*r.low);
    // A temperature's second limit is its hysteresis, not a low limit: it has its own name, and
    // raw_low and low stay for the scripts written before it had one.
    if (r.kind == Kind::Temperature && r.rawLow)
      out += ", \"raw_hysteresis\": " + std::to_string(*r.rawLow);
    if (r.kind == Kind::Temperature && r.low)
      out += ", \"hysteresis\": " + JsonNumber(*r.low);
    out += ", \"status_index\": " + std::to_string(r.statusIndex);
    out += ", \"status_raw\": " + std::to_string(r.statusRaw);
    out += std::string(", \"alarm\": ") + flag(r.alarm());
    if (r.beepRaw) {
      out += ", \"beep_index\": " + std::to_string(r.beepIndex);
      out += ", \"beep_raw\": " + std::to_string(*r.beepRaw);
      out += std::string(", \"beep\": ") + flag(*r.beep());
    }
    out += "}";
  }
  out += snap.readings.empty() ? "],\n" : "\n  ],\n";
  out += KernelChipsJson(kernelChips);
  out += "}\n";
  return out;
}

namespace {

// The board chip's families: names and labels as they have always been, since dashboards and
// alert rules are written against them.
void AddBoardMetrics(const Snapshot& snap, MetricSet* set) {
  struct Family {
    const char* name;
    const char* help;
    Kind kind;
    enum { Value, High, Low } field;
  };
  static constexpr Family kFamilies[] = {
      {"mbsensors_voltage_volts", "Voltage reading.", Kind::Voltage, Family::Value},
      {"mbsensors_voltage_max_volts", "Upper voltage limit held by the monitoring hardware.",
       Kind::Voltage, Family::High},
      {"mbsensors_voltage_min_volts", "Lower voltage limit held by the monitoring hardware.",
       Kind::Voltage, Family::Low},
      {"mbsensors_temperature_celsius", "Temperature reading.", Kind::Temperature,
       Family::Value},
      {"mbsensors_temperature_high_celsius", "Temperature high limit.", Kind::Temperature,
       Family::High},
      {"mbsensors_temperature_hysteresis_celsius", "Temperature hysteresis.",
       Kind::Temperature, Family::Low},
      {"mbsensors_fan_rpm", "Fan speed in revolutions per minute.", Kind::Fan,
       Family::Value},
      {"mbsensors_fan_min_rpm", "Fan low limit in revolutions per minute.", Kind::Fan,
       Family::Low},
      {"mbsensors_intrusion_open", "Chassis intrusion latch: 1 when the case has been opened.",
       Kind::Intrusion, Family::Value},
  };
  const Hardware& hw = snap.hardware;
  set->Add("mbsensors_chip_info", "The monitoring hardware found.", "gauge",
           MetricSet::Label("kind", Hex(hw.chipKind)) + "," + MetricSet::Label("name", hw.chipName), 1);

  auto labels = [](const Reading& r) {
    const char* indexName = r.kind == Kind::Voltage       ? "input"
                            : r.kind == Kind::Temperature ? "channel"
                                                                : "fan";
    std::string l = MetricSet::Label("sensor", r.label);
    if (r.kind != Kind::Intrusion) l += "," + MetricSet::Label(indexName, std::to_string(r.index));
    return l;
  };
  for (const Family& f : kFamilies) {
    for (const Reading& r : snap.readings) {
      if (r.kind != f.kind) continue;
      std::optional<double> v;
      if (f.field == Family::Value) v = r.value;
      if (f.field == Family::High) v = r.high;
      if (f.field == Family::Low) v = r.low;
      if (v) set->Add(f.name, f.help, "gauge", labels(r), *v);
    }
  }
  for (const Reading& r : snap.readings) {
    const std::string l = MetricSet::Label("sensor", r.label) + "," + MetricSet::Label("type", readings::KindName(r.kind));
    set->Add("mbsensors_alarm", "1 when the reading is outside its limits.", "gauge", l, r.alarm() ? 1 : 0);
  }
  for (const Reading& r : snap.readings) {
    const std::string l = MetricSet::Label("sensor", r.label) + "," + MetricSet::Label("type", readings::KindName(r.kind));
    if (auto beep = r.beep())
      set->Add("mbsensors_beep_enabled", "1 when the hardware beeps on this reading's alarm.", "gauge",
               l, *beep ? 1 : 0);
  }
}

}  // namespace

namespace {

MetricSet AllMetrics(const Snapshot* board, const std::vector<kernel::Chip>& kernelChips) {
  MetricSet set;
  if (board) AddBoardMetrics(*board, &set);
  AddHwmonMetrics(kernelChips, "mbsensors_", &set);
  const bool up = (board && !board->readings.empty()) || !kernelChips.empty();
  set.Add("mbsensors_up", "1 when any source (the board's chip, the kernel's hwmon chips) gave readings.",
          "gauge", "", up ? 1 : 0);
  return set;
}

}  // namespace

std::string FormatMetrics(const Snapshot* board, const std::vector<kernel::Chip>& kernelChips) {
  return AllMetrics(board, kernelChips).Text();
}

std::string FormatOpenMetrics(const Snapshot* board, const std::vector<kernel::Chip>& kernelChips) {
  return AllMetrics(board, kernelChips).OpenMetricsText();
}

namespace {

// The log keeps figures, not what a terminal shows: degrees Fahrenheit by the exact factor, so that
// 45 °C is 113, not 112.9999979.
double ExactFahrenheit(double celsius) { return celsius * 9.0 / 5.0 + 32.0; }

// The unit of a kernel feature's CSV column; its primary value is in it.
const char* KernelCsvUnit(kernel::FeatureType type, bool fahrenheit) {
  using T = kernel::FeatureType;
  switch (type) {
    case T::Voltage: return "volts";
    case T::Fan: return "rpm";
    case T::Temperature: return fahrenheit ? "fahrenheit" : "celsius";
    case T::Power: return "watts";
    case T::Energy: return "joules";
    case T::Current: return "amps";
    case T::Humidity: return "percent";
    case T::Vid: return "volts";
    case T::Intrusion: return "alarm";
    case T::BeepEnable: return "enabled";
    case T::Unknown: break;
  }
  return "value";
}

}  // namespace

std::vector<CsvField> CsvFields(const Snapshot* board, const std::vector<kernel::Chip>& kernelChips,
                                bool fahrenheit) {
  std::vector<CsvField> fields;
  if (board)
    for (const Reading& r : board->readings) {
      const bool temp = r.kind == Kind::Temperature;
      fields.push_back({r.id + "_" + (temp && fahrenheit ? "fahrenheit" : Info(r.kind).csvUnit),
                        temp && fahrenheit ? ExactFahrenheit(r.value) : r.value});
    }
  std::vector<const kernel::Chip*> chips;
  for (const kernel::Chip& c : kernelChips) chips.push_back(&c);
  std::stable_sort(chips.begin(), chips.end(),
                   [](const kernel::Chip* a, const kernel::Chip* b) { return a->name < b->name; });
  for (const kernel::Chip* c : chips)
    for (const kernel::Feature& f : c->features) {
      std::optional<double> v = kernel::PrimaryValue(f);
      if (v && f.type == kernel::FeatureType::Temperature && fahrenheit) v = ExactFahrenheit(*v);
      fields.push_back({c->name + "." + f.name + "_" + KernelCsvUnit(f.type, fahrenheit), v});
    }
  return fields;
}

std::vector<std::string> CsvColumns(const std::vector<CsvField>& fields) {
  std::vector<std::string> columns{"time"};
  for (const CsvField& f : fields) columns.push_back(f.column);
  return columns;
}

std::string CsvHeader(const std::vector<std::string>& columns) {
  std::string line;
  for (size_t i = 0; i < columns.size(); ++i) line += (i ? "," : "") + CsvCell(columns[i]);
  return line + "\n";
}

std::string CsvRow(const std::vector<std::string>& columns, const std::string& time,
                   const std::vector<CsvField>& fields) {
  std::map<std::string, const CsvField*> byColumn;
  for (const CsvField& f : fields) byColumn.emplace(f.column, &f);
  std::string line = time;
  for (size_t i = 1; i < columns.size(); ++i) {
    line += ",";
    auto it = byColumn.find(columns[i]);
    if (it != byColumn.end() && it->second->value) line += JsonNumber(*it->second->value);
  }
  return line + "\n";
}

std::string IsoTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace mbsensors
