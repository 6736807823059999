// The `sensors` layouts are reproduced column for column, so that scripts written against
// `sensors` output (and people's habits) carry over.
#include "sensors_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace mbsensors {
namespace {

const char* const kDegC = "\u00B0C";
const char* const kDegF = "\u00B0F";

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// A value as `sensors` gets it for display: a subfeature that could not be read is reported once
// on the warning stream and shown as 0 (limits) or "N/A" (inputs).
class Reader {
 public:
  Reader(const Feature& f, std::string* warnings) : m_feature(f), m_warnings(warnings) {}
  const Subfeature* Find(const char* role) const { return m_feature.Find(role); }
  double Value(const Subfeature& s) const {
    if (s.value) return *s.value;
    Warn(s);
    return 0;
  }
  // An input: nothing when unreadable; a refused read (no rights, no data) is not worth a warning.
  std::optional<double> Input(const Subfeature& s) const {
    if (!s.value && !s.unreadable) Warn(s);
    return s.value;
  }
  // Whether a flag subfeature exists and is set.
  bool IsSet(const char* role) const {
    const Subfeature* s = Find(role);
    return s && Value(*s) != 0;
  }

 private:
  void Warn(const Subfeature& s) const {
    if (m_warnings)
      *m_warnings += "ERROR: Can't get value of subfeature " + s.name + ": " +
                     (s.error.empty() ? "Can't read" : s.error) + "\n";
  }
  const Feature& m_feature;
  std::string* m_warnings;
};

// A limit or alarm of the limit line: the subfeature's role, the name shown, and for a limit the
// hysteresis shown beside it when it exists.
struct LimitSpec {
  const char* role;
  const char* shown;  // nullptr: a plain alarm, shown as "ALARM" without a name
  bool alarm;
  const char* hystRole;
};

const char* const kHyst = "hyst";

constexpr LimitSpec kTempLimits[] = {
    {"alarm", nullptr, true, nullptr},
    {"lcrit_alarm", "LCRIT", true, nullptr},
    {"min_alarm", "LOW", true, nullptr},
    {"max_alarm", "HIGH", true, nullptr},
    {"crit_alarm", "CRIT", true, nullptr},
    {"emergency_alarm", "EMERGENCY", true, nullptr},
    {"min", "low", false, "min_hyst"},
    {"max", "high", false, "max_hyst"},
    {"lcrit", "crit low", false, "lcrit_hyst"},
    {"crit", "crit", false, "crit_hyst"},
    {"emergency", "emerg", false, "emergency_hyst"},
    {"lowest", "lowest", false, nullptr},
    {"highest", "highest", false, nullptr},
};

// Voltages and currents share one table.
constexpr LimitSpec kInLimits[] = {
    {"alarm", nullptr, true, nullptr},     {"lcrit_alarm", "LCRIT", true, nullptr},
    {"min_alarm", "MIN", true, nullptr},   {"max_alarm", "MAX", true, nullptr},
    {"crit_alarm", "CRIT", true, nullptr}, {"lcrit", "crit min", false, nullptr},
    {"min", "min", false, nullptr},        {"max", "max", false, nullptr},
    {"crit", "crit max", false, nullptr},  {"average", "avg", false, nullptr},
    {"lowest", "lowest", false, nullptr},  {"highest", "highest", false, nullptr},
};

constexpr LimitSpec kPowerInstantLimits[] = {
    {"input_lowest", "lowest", false, nullptr},
    {"input_highest", "highest", false, nullptr},
    {"average", "avg", false, nullptr},
    {"average_lowest", "avg lowest", false, nullptr},
    {"average_highest", "avg highest", false, nullptr},
    {"average_interval", "interval", false, nullptr},
};

constexpr LimitSpec kPowerAverageLimits[] = {
    {"average_lowest", "lowest", false, nullptr},
    {"average_highest", "highest", false, nullptr},
    {"average_interval", "interval", false, nullptr},
};

constexpr LimitSpec kPowerCommonLimits[] = {
    {"alarm", nullptr, true, nullptr},     {"min_alarm", "MIN", true, nullptr},
    {"max_alarm", "MAX", true, nullptr},   {"lcrit_alarm", "LCRIT", true, nullptr},
    {"crit_alarm", "CRIT", true, nullptr}, {"cap_alarm", "CAP", true, nullptr},
    {"max", "max", false, nullptr},        {"min", "min", false, nullptr},
    {"lcrit", "lcrit", false, nullptr},    {"crit", "crit", false, nullptr},
    {"cap", "cap", false, nullptr},
};

struct Limit {
  const char* name;
  double value;
  std::string unit;
};

struct LimitData {
  std::vector<Limit> limits;
  std::vector<const char*> alarms;  // only the alarms that are set
};

template <size_t N>
void Collect(const Reader& r, const LimitSpec (&specs)[N], LimitData* out) {
  for (const LimitSpec& spec : specs) {
    const Subfeature* s = r.Find(spec.role);
    if (!s) continue;
    if (spec.alarm) {
      if (r.Value(*s) != 0) out->alarms.push_back(spec.shown);
      continue;
    }
    out->limits.push_back({spec.shown, r.Value(*s), {}});
    if (spec.hystRole)
      if (const Subfeature* h = r.Find(spec.hystRole))
        out->limits.push_back({kHyst, r.Value(*h), {}});
  }
}

std::string Alarms(const std::vector<const char*>& alarms, int leadingSpaces) {
  std::string out = Format("%*s", leadingSpaces + 7, "ALARM");
  bool named = false;
  for (const char* a : alarms) named |= a != nullptr;
  if (alarms.size() > 1 || named) {
    out += " (";
    bool first = true;
    for (const char* a : alarms) {
      if (!a) continue;
      if (!first) out += ", ";
      out += a;
      first = false;
    }
    out += ")";
  }
  return out;
}

// Limits on two columns, filling lines first; a hysteresis always sits in the right column
// beside the limit it belongs to. The alarms follow the first closing parenthesis.
std::string Limits(const LimitData& d, int labelSize, std::string (*formatOne)(const Limit&)) {
  std::string out;
  const size_t n = d.limits.size();
  bool alarmsShown = false;
  for (size_t i = 0, slot = 0; i < n; i++, slot++) {
    if (!(slot & 1)) {
      if (slot) out += "\n" + std::string(static_cast<size_t>(labelSize + 10), ' ');
      out += "(";
    } else {
      out += ", ";
    }
    out += formatOne(d.limits[i]);
    size_t skip = i + 2 < n && d.limits[i + 2].name == kHyst && !(slot & 1);
    if (((slot + skip) & 1) || i == n - 1) {
      out += ")";
      if (!d.alarms.empty() && !alarmsShown) {
        out += Alarms(d.alarms, (slot & 1) ? 0 : 16);
        alarmsShown = true;
      }
    }
    slot += skip;
  }
  if (!d.alarms.empty() && !alarmsShown) out += Alarms(d.alarms, 32);
  return out;
}

// An SI prefix for a value shown with two decimals, as `sensors` scales volts, watts, joules.
double Scale(double v, const char** prefix) {
  struct Step {
    double upper;
    const char* prefix;
  };
  static constexpr Step kSteps[] = {{1e-6, "n"}, {1e-3, "u"}, {1, "m"}, {1e3, ""},
                                    {1e6, "k"},  {1e9, "M"},  {0, "G"}};
  const double a = std::fabs(v);
  if (a == 0) {
    *prefix = "";
    return v;
  }
  double divisor = 1e-9;
  const Step* s = kSteps;
  while (s->upper != 0 && a > s->upper) {
    divisor = s->upper;
    ++s;
  }
  *prefix = s->prefix;
  return v / divisor;
}

std::string Label(const std::string& label, int labelSize) {
  int pad = labelSize - static_cast<int>(label.size() + 1);
  return label + ":" + std::string(static_cast<size_t>(pad > 0 ? pad : -pad), ' ');
}

std::string TempLimit(const Limit& l) {
  return Format("%-4s = %+5.1f%s", l.name, l.value, l.unit.c_str());
}
std::string VoltLimit(const Limit& l) { return Format("%s = %+6.2f V", l.name, l.value); }
std::string AmpLimit(const Limit& l) { return Format("%s = %+6.2f A", l.name, l.value); }
std::string PowerLimit(const Limit& l) {
  return Format("%s = %6.2f %s", l.name, l.value, l.unit.c_str());
}

const char* SensorTypeName(int t) {
  if (t > 1000) t = 4;  // older drivers report a thermistor's beta value
  switch (t) {
    case 0:
      return "disabled";
    case 1:
      return "CPU diode";
    case 2:
      return "transistor";
    case 3:
      return "thermal diode";
    case 4:
      return "thermistor";
    case 5:
      return "AMD AMDSI";
    case 6:
      return "Intel PECI";
  }
  return "unknown";
}

std::string TempLine(const Reader& r, int labelSize, bool fahrenheit) {
  auto conv = [&](double c) { return fahrenheit ? CelsiusToFahrenheit(c) : c; };
  const char* deg = fahrenheit ? kDegF : kDegC;
  std::string out;
  if (r.IsSet("fault")) {
    out += "   FAULT  ";
  } else if (const Subfeature* in = r.Find("input"); in && r.Input(*in)) {
    out += Format("%+6.1f%s  ", conv(*in->value), deg);
  } else {
    out += "     N/A  ";
  }
  LimitData d;
  Collect(r, kTempLimits, &d);
  for (Limit& l : d.limits) {
    l.value = conv(l.value);
    l.unit = deg;
  }
  out += Limits(d, labelSize, TempLimit);
  if (const Subfeature* type = r.Find("type"))
    out += std::string("  sensor = ") + SensorTypeName(static_cast<int>(r.Value(*type)));
  return out;
}

std::string ScaledInput(const Reader& r, const char* role, const char* unit) {
  if (const Subfeature* in = r.Find(role); in && r.Input(*in)) {
    const char* prefix;
    double v = Scale(*in->value, &prefix);
    return Format("%6.2f %s%s%*s", v, prefix, unit, 2 - static_cast<int>(std::strlen(prefix)), "");
  }
  return "     N/A  ";
}

std::string FanLine(const Reader& r) {
  std::string out;
  if (r.IsSet("fault"))
    out += "   FAULT";
  else if (const Subfeature* in = r.Find("input"); in && r.Input(*in))
    out += Format("%4.0f RPM", *in->value);
  else
    out += "     N/A";
  const Subfeature* min = r.Find("min");
  const Subfeature* max = r.Find("max");
  const Subfeature* div = r.Find("div");
  if (min || max || div) {
    out += "  (";
    if (min) out += Format("min = %4.0f RPM", r.Value(*min));
    if (max) out += Format("%smax = %4.0f RPM", min ? ", " : "", r.Value(*max));
    if (div) out += Format("%sdiv = %1.0f", (min || max) ? ", " : "", r.Value(*div));
    out += ")";
  }
  if (r.IsSet("alarm") || r.IsSet("min_alarm") || r.IsSet("max_alarm")) out += "  ALARM";
  return out;
}

std::string PowerLine(const Reader& r, int labelSize) {
  LimitData d;
  const bool instant = r.Find("input") != nullptr;
  if (instant)
    Collect(r, kPowerInstantLimits, &d);
  else
    Collect(r, kPowerAverageLimits, &d);
  Collect(r, kPowerCommonLimits, &d);
  std::string out = ScaledInput(r, instant ? "input" : "average", "W");
  for (Limit& l : d.limits) {
    if (std::strcmp(l.name, "interval") == 0) {
      l.unit = "s";
    } else {
      const char* prefix;
      l.value = Scale(l.value, &prefix);
      l.unit = std::string(prefix) + "W";
    }
  }
  return out + Limits(d, labelSize, PowerLimit);
}

// The whole line of a feature, without its newline; nullopt where `sensors` prints nothing.
std::optional<std::string> FeatureLine(const Feature& f, int labelSize, const SensorsFormat& format,
                                       std::string* warnings) {
  Reader r(f, warnings);
  const std::string label = Label(f.label, labelSize);
  switch (f.type) {
    case FeatureType::Temperature:
      return label + TempLine(r, labelSize, format.fahrenheit);
    case FeatureType::Voltage: {
      LimitData d;
      Collect(r, kInLimits, &d);
      return label + ScaledInput(r, "input", "V") + Limits(d, labelSize, VoltLimit);
    }
    case FeatureType::Current: {
      LimitData d;
      Collect(r, kInLimits, &d);
      return label + ScaledInput(r, "input", "A") + Limits(d, labelSize, AmpLimit);
    }
    case FeatureType::Fan:
      return label + FanLine(r);
    case FeatureType::Power:
      return label + PowerLine(r, labelSize);
    case FeatureType::Energy: {
      if (const Subfeature* in = r.Find("input"); in && r.Input(*in)) {
        const char* prefix;
        double v = Scale(*in->value, &prefix);
        return label + Format("%6.2f %sJ", v, prefix);
      }
      return label + "     N/A";
    }
    // These show a single value, and nothing at all when it cannot be read.
    case FeatureType::Vid:
      if (auto v = f.Value("")) return label + Format("%+6.3f V", *v);
      return std::nullopt;
    case FeatureType::Humidity:
      if (auto v = f.Value("input")) return label + Format("%6.1f %%RH", *v);
      return std::nullopt;
    case FeatureType::BeepEnable:
      if (auto v = f.Value("")) return label + (*v != 0 ? "enabled" : "disabled");
      return std::nullopt;
    case FeatureType::Intrusion:
      if (auto v = f.Value("alarm")) return label + (*v != 0 ? "ALARM" : "OK");
      return std::nullopt;
    case FeatureType::Unknown:
      break;
  }
  return std::nullopt;
}

// -f converts what is a temperature; `sensors` itself converts every value of -u and -j, volts
// and RPM included, which no reader wants.
double RawValue(const Feature& f, const Subfeature& s, bool fahrenheit) {
  double v = *s.value;
  if (!fahrenheit || f.type != FeatureType::Temperature) return v;
  if (s.role == "offset") return v * kFahrenheitPerCelsius;
  return s.inUnit ? CelsiusToFahrenheit(v) : v;
}

void ChipHeader(const Chip& chip, const SensorsFormat& format, std::string* out,
                std::string* warnings) {
  *out += chip.name + "\n";
  if (format.hideAdapter) return;
  if (!chip.adapter.empty())
    *out += "Adapter: " + chip.adapter + "\n";
  else if (warnings)
    *warnings += "Can't get adapter name\n";
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"')
      out += "\\\"";
    else if (c == '\\')
      out += "\\\\";
    else if (c < 0x20)
      out += Format("\\u%04x", c);
    else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

std::string JsonValue(double v) { return std::isfinite(v) ? Format("%.3f", v) : "null"; }

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string MetricNumber(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return Format("%.10g", v);
}

// What node_exporter calls a sensor's type and name, from the feature's raw name: "temp1" is
// type "temp", sensor "temp1"; "cpu0_vid" is type "cpu", sensor "cpu0", element "vid".
struct MetricSensor {
  std::string type, sensor, vidRole;
};

MetricSensor SensorOf(const Feature& f) {
  MetricSensor m;
  if (f.type == FeatureType::Vid) {
    size_t us = f.name.find('_');
    m.sensor = f.name.substr(0, us);
    m.vidRole = us == std::string::npos ? "vid" : f.name.substr(us + 1);
  } else {
    m.sensor = f.name;
  }
  size_t digits = m.sensor.find_first_of("0123456789");
  m.type = m.sensor.substr(0, digits);
  return m;
}

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string CleanElement(const std::string& s) {
  std::string out;
  for (char c : s)
    out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_')
               ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
               : '_';
  return out;
}

// A lowest or highest value of the watch mode, written as the feature's value is; empty for
// the features that have no range worth showing (energy counters, latches, switches).
std::string SeenValue(FeatureType type, double v, bool fahrenheit) {
  const char* prefix = "";
  switch (type) {
    case FeatureType::Temperature:
      return Format("%+.1f%s", fahrenheit ? CelsiusToFahrenheit(v) : v, fahrenheit ? kDegF : kDegC);
    case FeatureType::Voltage:
      v = Scale(v, &prefix);
      return Format("%.2f %sV", v, prefix);
    case FeatureType::Current:
      v = Scale(v, &prefix);
      return Format("%.2f %sA", v, prefix);
    case FeatureType::Power:
      v = Scale(v, &prefix);
      return Format("%.2f %sW", v, prefix);
    case FeatureType::Fan:
      return Format("%.0f RPM", v);
    case FeatureType::Humidity:
      return Format("%.1f %%RH", v);
    case FeatureType::Vid:
      return Format("%+.3f V", v);
    default:
      return {};
  }
}

}  // namespace

std::string FormatSensorsText(const std::vector<Chip>& chips, const SensorsFormat& format,
                              std::string* warnings, const SensorHistory* seen) {
  std::string out;
  for (const Chip& chip : chips) {
    ChipHeader(chip, format, &out, warnings);
    // Labels line up on the widest (at least 11 characters), plus the colon and one space.
    size_t widest = 11;
    for (const Feature& f : chip.features) widest = std::max(widest, f.label.size());
    const int labelSize = static_cast<int>(widest) + 2;
    for (const Feature& f : chip.features) {
      std::optional<std::string> line = FeatureLine(f, labelSize, format, warnings);
      if (!line) continue;
      const SensorHistory::Track* track = seen ? seen->Find(chip.name, f.name) : nullptr;
      if (track) {
        const std::string low = SeenValue(f.type, track->lowest, format.fahrenheit);
        const std::string high = SeenValue(f.type, track->highest, format.fahrenheit);
        if (!low.empty()) {
          while (!line->empty() && line->back() == ' ') line->pop_back();
          *line += "  [seen " + low + " .. " + high + "]";
        }
      }
      out += *line + "\n";
    }
    out += "\n";
  }
  return out;
}

std::string FormatSensorsRaw(const std::vector<Chip>& chips, const SensorsFormat& format,
                             std::string* warnings) {
  std::string out;
  for (const Chip& chip : chips) {
    ChipHeader(chip, format, &out, warnings);
    for (const Feature& f : chip.features) {
      out += f.label + ":\n";
      Reader r(f, warnings);
      for (const Subfeature& s : f.subfeatures) {
        if (!s.readable) continue;
        if (!s.value) {
          r.Value(s);  // the warning
          continue;
        }
        out += Format("  %s: %.3f\n", s.name.c_str(), RawValue(f, s, format.fahrenheit));
      }
    }
    out += "\n";
  }
  return out;
}

std::string FormatSensorsJson(const std::vector<Chip>& chips, const SensorsFormat& format,
                              std::string* warnings) {
  std::string out = "{\n";
  for (size_t c = 0; c < chips.size(); ++c) {
    const Chip& chip = chips[c];
    if (c) out += ",\n";
    out += "   " + JsonString(chip.name) + ":{\n";
    std::vector<std::string> members;
    if (!format.hideAdapter) {
      if (!chip.adapter.empty())
        members.push_back("      \"Adapter\": " + JsonString(chip.adapter));
      else if (warnings)
        *warnings += "Can't get adapter name\n";
    }
    for (const Feature& f : chip.features) {
      Reader r(f, warnings);
      std::string m = "      " + JsonString(f.label) + ":{\n";
      bool first = true;
      for (const Subfeature& s : f.subfeatures) {
        if (!s.readable) continue;
        if (!s.value) {
          r.Value(s);
          continue;
        }
        if (!first) m += ",\n";
        m += "         " + JsonString(s.name) + ": " + JsonValue(RawValue(f, s, format.fahrenheit));
        first = false;
      }
      m += "\n      }";
      members.push_back(m);
    }
    for (size_t i = 0; i < members.size(); ++i) {
      out += members[i];
      out += i + 1 < members.size() ? ",\n" : "\n";
    }
    out += "   }";
  }
  out += "\n}\n";
  return out;
}

void MetricSet::Add(const std::string& family, const std::string& help, const std::string& type,
                    const std::string& labels, double value) {
  Family* f = nullptr;
  for (Family& existing : m_families)
    if (existing.name == family) f = &existing;
  if (!f) {
    m_families.push_back({family, help, type, {}});
    f = &m_families.back();
  }
  f->samples.push_back(family + (labels.empty() ? "" : "{" + labels + "}") + " " +
                       MetricNumber(value));
}

std::string MetricSet::Text() const {
  std::string out;
  for (const Family& f : m_families) {
    out += "# HELP " + f.name + " " + f.help + "\n";
    out += "# TYPE " + f.name + " " + f.type + "\n";
    for (const std::string& s : f.samples) out += s + "\n";
  }
  return out;
}

std::string MetricSet::OpenMetricsText() const {
  // The units the families' names end in, as OpenMetrics wants them named.
  static constexpr const char* kUnits[] = {"celsius", "volts", "amps", "watt", "joule",
                                           "seconds", "rpm"};
  std::string out;
  for (const Family& f : m_families) {
    std::string name = f.name;
    if (f.type == "counter" && EndsWith(name, "_total")) name.resize(name.size() - 6);
    out += "# HELP " + name + " " + f.help + "\n";
    out += "# TYPE " + name + " " + (f.type == "untyped" ? "unknown" : f.type) + "\n";
    for (const char* unit : kUnits)
      if (EndsWith(name, (std::string("_") + unit).c_str())) out += "# UNIT " + name + " " + unit + "\n";
    for (const std::string& s : f.samples) out += s + "\n";
  }
  return out + "# EOF\n";
}

std::string MetricSet::Label(const std::string& name, const std::string& value) {
  return name + "=\"" + Escape(value) + "\"";
}

void AddHwmonMetrics(const std::vector<Chip>& chips, const std::string& prefix, MetricSet* out) {
  for (const Chip& chip : chips) {
    const std::string chipLabel = MetricSet::Label("chip", chip.stableId);
    out->Add(prefix + "chip_names", "The driver's name of each monitoring chip.", "gauge",
             chipLabel + "," + MetricSet::Label("chip_name", chip.prefix), 1);
    for (const Feature& f : chip.features) {
      if (f.type == FeatureType::BeepEnable) {
        // node_exporter names the chip's master switch as a sensor of its own, "beep_enable0".
        if (auto v = f.Value(""))
          out->Add(prefix + "beep_enabled", "1 when the chip's beep is enabled (its master switch).",
                   "gauge", chipLabel + "," + MetricSet::Label("sensor", "beep_enable0"), *v);
        continue;
      }
      const MetricSensor ms = SensorOf(f);
      const std::string labels = chipLabel + "," + MetricSet::Label("sensor", ms.sensor);
      if (f.label != f.name)
        out->Add(prefix + "sensor_label", "The label of a sensor, from its driver or sensors.conf.",
                 "gauge", labels + "," + MetricSet::Label("label", f.label), 1);
      for (const Subfeature& s : f.subfeatures) {
        if (!s.value) continue;
        const std::string element = CleanElement(f.type == FeatureType::Vid ? ms.vidRole : s.role);
        std::string name = prefix + ms.type;
        if (!element.empty() && element != "input") name += "_" + element;
        double v = *s.value;
        std::string help, type = "gauge";
        if (element == "alarm" || element == "fault" || EndsWith(element, "_alarm")) {
          help = "1 when the sensor's " + (element == "fault" ? std::string("fault") : element) +
                 " flag is set (" + ms.type + ").";
        } else if (element == "beep" || EndsWith(element, "_beep")) {
          name += "_enabled";
          help = "1 when the chip beeps on this sensor's alarm (" + ms.type + ").";
        } else if (ms.type == "in" || ms.type == "cpu") {
          name += "_volts";
          help = "Voltage (" + (element.empty() ? std::string("input") : element) + ").";
        } else if (ms.type == "temp" && element != "type") {
          name += "_celsius";
          help = "Temperature (" + (element.empty() ? std::string("input") : element) + ").";
        } else if (ms.type == "curr") {
          name += "_amps";
          help = "Current (" + (element.empty() ? std::string("input") : element) + ").";
        } else if (ms.type == "energy") {
          name += "_joule_total";
          type = "counter";
          help = "Energy used so far in joules.";
        } else if (ms.type == "power" && EndsWith(element, "interval")) {
          name += "_seconds";
          help = "Power averaging interval.";
        } else if (ms.type == "power") {
          name += "_watt";
          help = "Power in watts (" + (element.empty() ? std::string("input") : element) + ").";
        } else if (ms.type == "humidity") {
          v /= 100.0;  // libsensors gives percent; the metric is a ratio
          help = "Relative humidity as a ratio.";
        } else if (ms.type == "fan" && (element == "" || element == "input" || element == "min" ||
                                        element == "max" || element == "target")) {
          name += "_rpm";
          help = "Fan speed in revolutions per minute (" +
                 (element.empty() ? std::string("input") : element) + ").";
        } else {
          help = "Hardware monitor " + ms.type + " element " +
                 (element.empty() ? ms.sensor : element) + ".";
        }
        out->Add(name, help, type, labels, v);
      }
    }
    for (const Chip::Attribute& a : chip.unlisted) {
      const std::string labels = chipLabel + "," + MetricSet::Label("sensor", a.sensor);
      if (a.element == "voltage_regulator_version")
        out->Add(prefix + a.element, "The VRM version the processor's VID is decoded by.", "gauge",
                 labels, a.value);
      else
        out->Add(prefix + "power_" + a.element + "_watt",
                 "Power in watts (" + a.element + ").", "gauge", labels, a.value);
    }
  }
}

}  // namespace mbsensors
