// Validation of fans.toml and calibration.toml through toml++. Every key is looked at once and
// every key not in the schema is a mistake, so that a misspelt key never silently leaves a fan on
// a default.
#include "fan_config.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <set>

namespace fans {
namespace {

// Six significant digits without trailing zeros: 40 gives "40" and 0.1 gives "0.1". The texts of
// Control::Text and FormatCalibration go through here as well as the messages, so they carry that
// rounding.
std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Collects the mistakes of one file, each with its line and the dotted key.
class Checker {
 public:
  explicit Checker(std::string fileName) : m_file(std::move(fileName)) {}

  // The message must begin with the file name, a colon and the line number: ParseConfig reads the
  // number back from that place to sort the messages. Checking goes on after a failure, so one
  // pass gathers many mistakes.
  void Fail(const toml::source_region& where, const std::string& key, const std::string& why) {
    m_errors.push_back(m_file + ":" + std::to_string(where.begin.line) + ": " + key + ": " + why);
  }
  std::vector<std::string>& errors() { return m_errors; }

  // A number in [lo, hi]; integers and floats alike.
  std::optional<double> Range(const toml::node& node, const std::string& key, double lo, double hi) {
    std::optional<double> v;
    if (node.is_integer()) v = static_cast<double>(node.as_integer()->get());
    else if (node.is_floating_point()) v = node.as_floating_point()->get();
    // TOML has inf and nan as floats, hence the test for a finite value. A node of another type
    // leaves v empty and gets the same message. Like the other readers here, Range records the
    // mistake itself, so a caller only has to skip an empty result.
    if (!v || !std::isfinite(*v)) {
      Fail(node.source(), key, "must be a number from " + Number(lo) + " to " + Number(hi));
      return std::nullopt;
    }
    if (*v < lo || *v > hi) {
      Fail(node.source(), key, Number(*v) + " is out of range: from " + Number(lo) + " to " + Number(hi));
      return std::nullopt;
    }
    return v;
  }
  std::optional<std::string> String(const toml::node& node, const std::string& key) {
    if (!node.is_string() || node.as_string()->get().empty()) {
      Fail(node.source(), key, "must be a non-empty string");
      return std::nullopt;
    }
    return node.as_string()->get();
  }
  std::optional<bool> Bool(const toml::node& node, const std::string& key) {
    if (!node.is_boolean()) {
      Fail(node.source(), key, "must be true or false");
      return std::nullopt;
    }
    return node.as_boolean()->get();
  }
  const toml::table* Table(const toml::node& node, const std::string& key) {
    if (!node.is_table()) Fail(node.source(), key, "must be a table");
    // Null when the node is no table; the mistake is recorded by then, and the callers just move
    // on.
    return node.as_table();
  }
  // A bare number is taken as a duty, so control = 40 means the same as control = "40%". A string
  // goes to ParseControl, whose message gets this key's place. Whether a named curve exists is not
  // known yet; ParseConfig checks that once all sections are read.
  std::optional<Control> ControlOf(const toml::node& node, const std::string& key) {
    std::string text;
    if (node.is_integer() || node.is_floating_point()) {
      std::optional<double> v = Range(node, key, 0, 100);
      if (!v) return std::nullopt;
      return Control{ControlKind::Fixed, *v, {}};
    }
    if (!node.is_string()) {
      Fail(node.source(), key, "must be \"firmware\", a duty such as \"40%\", or a curve's name");
      return std::nullopt;
    }
    Control control;
    std::string error;
    if (!ParseControl(node.as_string()->get(), &control, &error)) {
      Fail(node.source(), key, error);
      return std::nullopt;
    }
    return control;
  }

 private:
  std::string m_file;
  std::vector<std::string> m_errors;
};

using KeyHandler = std::function<void(const toml::node&, const std::string& key)>;

// Walks a table: each key to its handler, every other key a mistake.
void Walk(Checker& check, const toml::table& table, const std::string& prefix,
          const std::map<std::string, KeyHandler>& handlers) {
  // The loop follows the table's own key order, not that of `handlers` or of the file, so a
  // handler must not rely on another having run. A key that is absent calls nothing, which is why
  // the callers keep flags to find missing keys.
  for (auto&& [key, node] : table) {
    const std::string name(key.str());
    const std::string full = prefix.empty() ? name : prefix + "." + name;
    auto it = handlers.find(name);
    if (it == handlers.end()) {
      check.Fail(key.source(), full, "unknown key");
      continue;
    }
    it->second(node, full);
  }
}

// Plain ASCII characters compared directly, so the locale has no say. Leaving out '.' and '/'
// matters elsewhere: ParseConfig splits a profile's key at its dots, and Config::FindFan tells a
// fan's name from an output's id, which has a slash.
bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

// "chip/featureN": what `sensors` prints, a slash, a feature name.
bool ValidKey(std::string_view key, std::string_view feature) {
  const size_t slash = key.find('/');
  if (slash == std::string_view::npos || slash == 0 || key.find('/', slash + 1) != std::string_view::npos)
    return false;
  // The tail must be longer than the feature word: with "pwm", "nct6798-isa-0290/pwm2" passes and
  // "nct6798-isa-0290/pwm" does not. What follows the word is not checked to be a number. An empty
  // `feature` accepts any tail, even an empty one.
  const std::string_view tail = key.substr(slash + 1);
  if (!feature.empty() && (tail.size() <= feature.size() || tail.substr(0, feature.size()) != feature))
    return false;
  return std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// Reads the keys first and judges their combination afterwards, since the kind of curve follows
// from which keys are present. Mistakes go to `check`, and *curve may be left partly filled;
// ParseConfig drops the whole configuration if there was any mistake.
void ParseCurve(Checker& check, const toml::table& table, const std::string& key, CurveConfig* curve) {
  // These record that a key was present, even when its value was refused, so a bad value is not
  // reported a second time as a missing key.
  bool sawPoints = false, sawMax = false, sawTarget = false, sawSensor = false;
  bool pidKey = false;
  const toml::source_region where = table.source();
  Walk(check, table, key, {
    {"sensor", [&](const toml::node& n, const std::string& k) {
       sawSensor = true;
       if (auto s = check.String(n, k)) {
         if (!ValidKey(*s, "temp")) check.Fail(n.source(), k, "\"" + *s + "\" is not a temperature's key such as \"coretemp-isa-0000/temp1\"");
         else curve->sensor = *s;
       }
     }},
    {"points", [&](const toml::node& n, const std::string& k) {
       sawPoints = true;
       const toml::array* points = n.as_array();
       if (!points || points->size() < 2) {
         check.Fail(n.source(), k, "must be a list of at least two [degrees, duty] pairs");
         return;
       }
       // A refused pair is skipped and the rest are still checked, each against the last accepted
       // one. With [30, 25], [20, 40], [50, 60] the second is refused for its temperature, and the
       // third is compared with 30 degrees and passes.
       for (size_t i = 0; i < points->size(); ++i) {
         const toml::node& p = *points->get(i);
         const std::string pk = k + "[" + std::to_string(i) + "]";
         const toml::array* pair = p.as_array();
         if (!pair || pair->size() != 2) {
           check.Fail(p.source(), pk, "must be a pair [degrees, duty]");
           continue;
         }
         auto c = check.Range(*pair->get(0), pk, -50, 150);
         auto d = check.Range(*pair->get(1), pk, 0, 100);
         if (!c || !d) continue;
         // Equal temperatures count as a mistake too: DutyOnPoints divides by the difference
         // between two neighbours. Equal duties are fine and give a flat stretch.
         if (!curve->points.empty() && *c <= curve->points.back().celsius) {
           check.Fail(p.source(), pk, "temperatures must rise from point to point");
           continue;
         }
         if (!curve->points.empty() && *d < curve->points.back().duty) {
           check.Fail(p.source(), pk, "a hotter point must not ask for less duty");
           continue;
         }
         curve->points.push_back({*c, *d});
       }
     }},
    {"hysteresis", [&](const toml::node& n, const std::string& k) {
       if (auto v = check.Range(n, k, 0, 30)) curve->hysteresis = *v;
     }},
    {"max", [&](const toml::node& n, const std::string& k) {
       sawMax = true;
       const toml::array* names = n.as_array();
       if (!names || names->empty()) {
         check.Fail(n.source(), k, "must be a list of curve names");
         return;
       }
       for (size_t i = 0; i < names->size(); ++i)
         if (auto s = check.String(*names->get(i), k + "[" + std::to_string(i) + "]"))
           curve->curves.push_back(*s);
     }},
    {"target", [&](const toml::node& n, const std::string& k) {
       sawTarget = true;
       if (auto v = check.Range(n, k, 0, 120)) curve->target = *v;
     }},
    {"p", [&](const toml::node& n, const std::string& k) { pidKey = true; if (auto v = check.Range(n, k, 0, 100)) curve->kp = *v; }},
    {"i", [&](const toml::node& n, const std::string& k) { pidKey = true; if (auto v = check.Range(n, k, 0, 100)) curve->ki = *v; }},
    {"d", [&](const toml::node& n, const std::string& k) { pidKey = true; if (auto v = check.Range(n, k, 0, 100)) curve->kd = *v; }},
    {"min", [&](const toml::node& n, const std::string& k) { pidKey = true; if (auto v = check.Range(n, k, 0, 100)) curve->minDuty = *v; }},
    {"max_duty", [&](const toml::node& n, const std::string& k) { pidKey = true; if (auto v = check.Range(n, k, 0, 100)) curve->maxDuty = *v; }},
  });
  // Each flag counts as 0 or 1, so points together with target gives 2 and none of them gives 0.
  // Both end here, as the checks below need a single kind.
  const int kinds = sawPoints + sawMax + sawTarget;
  if (kinds != 1) {
    check.Fail(where, key, "needs exactly one of points (a curve), max (the largest of curves) or target (PID)");
    return;
  }
  curve->kind = sawPoints ? CurveKind::Points : sawMax ? CurveKind::Max : CurveKind::Pid;
  if (curve->kind != CurveKind::Max && !sawSensor) check.Fail(where, key + ".sensor", "missing: the temperature it follows");
  if (curve->kind == CurveKind::Max && sawSensor) check.Fail(where, key + ".sensor", "a maximum of curves takes its temperatures from them");
  if (curve->kind != CurveKind::Pid && pidKey) check.Fail(where, key, "p, i, d, min and max_duty go with target (PID)");
  // CurveSet clamps the PID's integral and its result between these two, and std::clamp needs its
  // bounds in order. Equal bounds are refused as well, as they would leave the PID nothing to
  // regulate.
  if (curve->kind == CurveKind::Pid && curve->minDuty >= curve->maxDuty) check.Fail(where, key + ".min", "must be below max_duty");
  // With both at 0 the integral would stay clamped at min and the derivative would be 0 at a
  // steady temperature, so the curve would give its min duty however hot it was.
  if (curve->kind == CurveKind::Pid && curve->kp == 0 && curve->ki == 0) check.Fail(where, key, "a PID curve needs p or i above 0");
}

// Works like ParseCurve: handlers fill the fields, then the limits are compared with each other.
// start, stop and top stay empty when not given, which lets EffectiveCalibration tell a value from
// the file from one to be taken from the measurement.
void ParseFan(Checker& check, const toml::table& table, const std::string& key, FanConfig* fan) {
  bool sawOutput = false, sawControl = false, sawFailsafe = false;
  Walk(check, table, key, {
    {"output", [&](const toml::node& n, const std::string& k) {
       sawOutput = true;
       if (auto s = check.String(n, k)) {
         if (!ValidKey(*s, "pwm")) check.Fail(n.source(), k, "\"" + *s + "\" is not an output's id such as \"nct6798-isa-0290/pwm2\" (see mbsensors fans)");
         else fan->output = *s;
       }
     }},
    {"tach", [&](const toml::node& n, const std::string& k) {
       if (auto s = check.String(n, k)) {
         if (!ValidKey(*s, "fan")) check.Fail(n.source(), k, "\"" + *s + "\" is not a fan input's key such as \"nct6798-isa-0290/fan2\"");
         else fan->tach = *s;
       }
     }},
    {"start", [&](const toml::node& n, const std::string& k) { fan->start = check.Range(n, k, 0, 100); }},
    {"stop", [&](const toml::node& n, const std::string& k) { fan->stop = check.Range(n, k, 0, 100); }},
    {"top", [&](const toml::node& n, const std::string& k) { fan->top = check.Range(n, k, 1, 100); }},
    {"never_stop", [&](const toml::node& n, const std::string& k) { if (auto b = check.Bool(n, k)) fan->neverStop = *b; }},
    {"failsafe", [&](const toml::node& n, const std::string& k) {
       // Only a fail-safe duty written in the file is compared with start below; the default is
       // not.
       sawFailsafe = true;
       if (auto v = check.Range(n, k, 1, 100)) fan->failsafe = *v;
     }},
    {"step", [&](const toml::node& n, const std::string& k) { if (auto v = check.Range(n, k, 1, 100)) fan->step = *v; }},
    {"stall_ticks", [&](const toml::node& n, const std::string& k) {
       if (auto v = check.Range(n, k, 1, 600)) {
         // Range accepts floats, so 3.0 passes as 3 while 2.5 is refused here; after this test the
         // cast loses nothing.
         if (*v != std::floor(*v)) check.Fail(n.source(), k, "must be a whole number of ticks");
         else fan->stallTicks = static_cast<int>(*v);
       }
     }},
    {"control", [&](const toml::node& n, const std::string& k) {
       sawControl = true;
       if (auto c = check.ControlOf(n, k)) fan->control = *c;
     }},
  });
  if (!sawOutput) check.Fail(table.source(), key + ".output", "missing: the output's id (see mbsensors fans)");
  if (!sawControl) check.Fail(table.source(), key + ".control", "missing: \"firmware\", a duty such as \"40%\", or a curve's name");
  // Compared only when the file gives both. A limit given alone may meet a measured one that does
  // not fit it, and EffectiveCalibration settles that later.
  if (fan->stop && fan->start && *fan->stop > *fan->start)
    check.Fail(table.source(), key + ".stop", "must not be above start (" + Number(*fan->start) + ")");
  if (fan->top && fan->start && *fan->start > *fan->top)
    check.Fail(table.source(), key + ".start", "must not be above top (" + Number(*fan->top) + ")");
  if (sawFailsafe && fan->start && fan->failsafe < *fan->start)
    check.Fail(table.source(), key + ".failsafe", "must be at least start (" + Number(*fan->start) + "): a fail-safe duty must turn the fan");
}

// The curves a curve reaches through its maxima, or a cycle.
bool CheckCycles(const Config& config, const std::string& name, std::set<std::string>* visiting) {
  // `visiting` holds the path from the starting curve down to this one, not every curve seen. For
  // a over b and b over a, the second visit to a fails to insert and the answer is false. After a
  // false the set keeps its names, so each check needs a fresh one.
  if (!visiting->insert(name).second) return false;
  auto it = config.curves.find(name);
  if (it != config.curves.end())
    for (const std::string& c : it->second.curves)
      if (!CheckCycles(config, c, visiting)) return false;
  // Taken off the path on the way back, so a curve reached by two branches is no cycle: a over b
  // and c, both over d, passes.
  visiting->erase(name);
  return true;
}

}  // namespace

// Written so that ParseControl can read it back: a fixed duty of 40 gives "40%", and a curve gives
// its bare name.
std::string Control::Text() const {
  switch (kind) {
    case ControlKind::Firmware: return "firmware";
    case ControlKind::Fixed: return Number(duty) + "%";
    case ControlKind::Curve: return curve;
  }
  return {};
}

bool ParseControl(std::string_view text, Control* control, std::string* error) {
  // Tested before names, so this word always means the firmware's control; ParseConfig therefore
  // refuses it as a curve's name.
  if (text == "firmware") {
    *control = Control{};
    return true;
  }
  std::string_view number = text;
  if (!number.empty() && number.back() == '%') number.remove_suffix(1);
  // Digits and dots alone make a duty, with or without the percent sign: "40" and "40%" both give
  // 40. Anything else goes on to be judged as a name, "1e2" among them.
  const bool numeric = !number.empty() && std::all_of(number.begin(), number.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.';
  });
  if (numeric) {
    char* end = nullptr;
    const std::string copy(number);
    const double v = std::strtod(copy.c_str(), &end);
    // strtod stops at what it cannot use, so the end must be reached: "1.2.3" stops at the second
    // dot and is refused. The copy is needed because a string_view need not end in a zero.
    if (end != copy.c_str() + copy.size() || !(v >= 0 && v <= 100)) {
      *error = "\"" + std::string(text) + "\" is not a duty from 0% to 100%";
      return false;
    }
    *control = Control{ControlKind::Fixed, v, {}};
    return true;
  }
  if (!ValidName(text)) {
    *error = "\"" + std::string(text) + "\" is neither \"firmware\", a duty such as \"40%\", nor a curve's name";
    return false;
  }
  *control = Control{ControlKind::Curve, 0, std::string(text)};
  return true;
}

// A name has no slash and an output's id must have one, so in a parsed configuration the two
// cannot be confused. The pointer goes into `fans` and is valid only while that vector stays
// unchanged; null when nothing matches.
const FanConfig* Config::FindFan(const std::string& nameOrOutput) const {
  for (const FanConfig& f : fans)
    if (f.name == nameOrOutput || f.output == nameOrOutput) return &f;
  return nullptr;
}

// Follows a curve through its maxima with a list of names still to visit. The result is empty for
// firmware and fixed duties, and it holds each temperature once even if several curves follow it.
// The order is that of the visit, with the last part of a maximum coming first.
std::vector<std::string> Config::SensorsOf(const Control& control) const {
  std::vector<std::string> sensors;
  if (control.kind != ControlKind::Curve) return sensors;
  std::vector<std::string> todo{control.curve};
  std::set<std::string> seen;
  while (!todo.empty()) {
    std::string name = todo.back();
    todo.pop_back();
    // A curve shared by several maxima is visited once; this also ends the loop if the maxima
    // should go round. Names with no curve are skipped below without a message.
    if (!seen.insert(name).second) continue;
    auto it = curves.find(name);
    if (it == curves.end()) continue;
    if (!it->second.sensor.empty() &&
        std::find(sensors.begin(), sensors.end(), it->second.sensor) == sensors.end())
      sensors.push_back(it->second.sensor);
    for (const std::string& c : it->second.curves) todo.push_back(c);
  }
  return sensors;
}

// Works in two passes: Walk reads every section into `config`, then the references between
// sections are checked, because a fan may name a curve whose section comes later. The result
// carries either the configuration or the mistakes, not both.
ConfigResult ParseConfig(std::string_view text, const std::string& fileName) {
  ConfigResult result;
  toml::table root;
  try {
    root = toml::parse(text, fileName);
  } catch (const toml::parse_error& e) {
    // A syntax error leaves no table to check, so it is the only message returned.
    result.errors.push_back(fileName + ":" + std::to_string(e.source().begin.line) + ": " +
                            std::string(e.description()));
    return result;
  }
  Checker check(fileName);
  Config config;
  // Each profile entry with its place in the file, kept for the check after the walk. profileNode
  // points into `root`, so it must not be used once `root` is gone.
  std::vector<std::pair<std::string, toml::source_region>> profileAt;
  const toml::node* profileNode = nullptr;
  Walk(check, root, "", {
    {"interval", [&](const toml::node& n, const std::string& k) { if (auto v = check.Range(n, k, 0.1, 60)) config.interval = *v; }},
    {"profile", [&](const toml::node& n, const std::string& k) {
       if (auto s = check.String(n, k)) { config.profile = *s; profileNode = &n; }
     }},
    {"calibration", [&](const toml::node& n, const std::string& k) {
       const toml::table* t = check.Table(n, k);
       if (!t) return;
       Walk(check, *t, k, {
         {"limit", [&](const toml::node& m, const std::string& mk) { if (auto v = check.Range(m, mk, 30, 110)) config.calibration.limit = *v; }},
         {"settle", [&](const toml::node& m, const std::string& mk) { if (auto v = check.Range(m, mk, 0.5, 60)) config.calibration.settle = *v; }},
         {"step", [&](const toml::node& m, const std::string& mk) { if (auto v = check.Range(m, mk, 1, 25)) config.calibration.step = *v; }},
       });
     }},
    {"curves", [&](const toml::node& n, const std::string& k) {
       const toml::table* t = check.Table(n, k);
       if (!t) return;
       for (auto&& [name, curveNode] : *t) {
         const std::string key = k + "." + std::string(name.str());
         if (!ValidName(name.str()) || name.str() == "firmware") {
           check.Fail(name.source(), key, "a curve's name is letters, digits, '_' and '-', and not \"firmware\"");
           continue;
         }
         const toml::table* ct = check.Table(curveNode, key);
         if (!ct) continue;
         CurveConfig curve;
         curve.name = std::string(name.str());
         ParseCurve(check, *ct, key, &curve);
         // Stored even when ParseCurve found mistakes, so that a fan following it does not also
         // get "no curve is named". The fans below are kept for the same reason.
         config.curves[curve.name] = std::move(curve);
       }
     }},
    {"fans", [&](const toml::node& n, const std::string& k) {
       const toml::table* t = check.Table(n, k);
       if (!t) return;
       for (auto&& [name, fanNode] : *t) {
         const std::string key = k + "." + std::string(name.str());
         if (!ValidName(name.str())) {
           check.Fail(name.source(), key, "a fan's name is letters, digits, '_' and '-'");
           continue;
         }
         const toml::table* ft = check.Table(fanNode, key);
         if (!ft) continue;
         FanConfig fan;
         fan.name = std::string(name.str());
         // The fans are sorted by this line after the walk.
         fan.line = static_cast<int>(name.source().begin.line);
         ParseFan(check, *ft, key, &fan);
         config.fans.push_back(std::move(fan));
       }
     }},
    {"profiles", [&](const toml::node& n, const std::string& k) {
       const toml::table* t = check.Table(n, k);
       if (!t) return;
       for (auto&& [name, profileNode2] : *t) {
         const std::string key = k + "." + std::string(name.str());
         if (!ValidName(name.str())) {
           check.Fail(name.source(), key, "a profile's name is letters, digits, '_' and '-'");
           continue;
         }
         const toml::table* pt = check.Table(profileNode2, key);
         if (!pt) continue;
         // This creates the profile even if its table is empty, so an empty profile still counts
         // as existing when `profile` names it.
         auto& profile = config.profiles[std::string(name.str())];
         for (auto&& [fanName, controlNode] : *pt) {
           const std::string fk = key + "." + std::string(fanName.str());
           if (auto c = check.ControlOf(controlNode, fk)) {
             profile[std::string(fanName.str())] = *c;
             profileAt.emplace_back(fk, controlNode.source());
           }
         }
       }
     }},
  });

  // toml++ keeps a table's keys sorted; the fans go in the file's order.
  std::stable_sort(config.fans.begin(), config.fans.end(),
                   [](const FanConfig& a, const FanConfig& b) { return a.line < b.line; });
  // Each fan is compared with those before it, so the message lands on the later one and names the
  // earlier. A third fan on the same output gets two messages. An empty output was reported
  // already and is passed over.
  for (size_t i = 0; i < config.fans.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (!config.fans[i].output.empty() && config.fans[i].output == config.fans[j].output)
        if (const toml::node* n = root["fans"][config.fans[i].name]["output"].node())
          check.Fail(n->source(), "fans." + config.fans[i].name + ".output",
                     "\"" + config.fans[i].output + "\" is driven by fan " + config.fans[j].name + " already");
  // References between sections, once every section is read.
  auto checkControl = [&](const Control& c, const std::string& key, const toml::source_region& where) {
    // Only a control that follows a curve refers to another section; firmware and fixed duties
    // need no check.
    if (c.kind == ControlKind::Curve && !config.curves.count(c.curve))
      check.Fail(where, key, "no curve is named \"" + c.curve + "\"");
  };
  if (const toml::table* ft = root["fans"].as_table()) {
    for (const FanConfig& f : config.fans)
      if (const toml::node* n = ft->get(f.name))
        if (const toml::table* t = n->as_table())
          if (const toml::node* c = t->get("control")) checkControl(f.control, "fans." + f.name + ".control", c->source());
  }
  for (const auto& [key, where] : profileAt) {
    // key: profiles.NAME.FAN
    const size_t a = key.find('.'), b = key.find('.', a + 1);
    // For "profiles.quiet.rear" a is 8 and b is 14, giving "quiet" and "rear". A profile's name
    // cannot contain a dot, so the second dot always ends it, and whatever follows belongs to the
    // fan's name.
    const std::string profile = key.substr(a + 1, b - a - 1), fan = key.substr(b + 1);
    bool known = false;
    for (const FanConfig& f : config.fans) known = known || f.name == fan;
    if (!known) check.Fail(where, key, "no fan is named \"" + fan + "\"");
    else checkControl(config.profiles[profile][fan], key, where);
  }
  for (const auto& [name, curve] : config.curves) {
    for (const std::string& c : curve.curves)
      if (!config.curves.count(c))
        check.Fail(root["curves"][name].node()->source(), "curves." + name + ".max", "no curve is named \"" + c + "\"");
    // Started afresh for each curve, so every curve that runs into a circle is reported, not only
    // the first one found.
    std::set<std::string> visiting;
    if (!CheckCycles(config, name, &visiting))
      check.Fail(root["curves"][name].node()->source(), "curves." + name + ".max", "the curves' maxima go round in a circle");
  }
  // Added only when the file does not define a profile of this name. Fans left to the firmware get
  // no entry in it; all others get a fixed 100%. It must come before the check of `profile` below,
  // so that the file may choose this profile without defining it.
  if (!config.profiles.count(kFullProfile)) {
    auto& full = config.profiles[kFullProfile];
    for (const FanConfig& f : config.fans)
      if (f.control.kind != ControlKind::Firmware) full[f.name] = Control{ControlKind::Fixed, 100, {}};
  }
  if (!config.profile.empty() && !config.profiles.count(config.profile))
    check.Fail(profileNode->source(), "profile", "no profile is named \"" + config.profile + "\"");

  result.errors = std::move(check.errors());
  // In the file's order, as an editor shows it.
  auto lineOf = [&](const std::string& e) { return std::atoi(e.c_str() + fileName.size() + 1); };
  // lineOf skips the file name and its colon, and atoi stops at the next colon: "fans.toml:12:
  // ..." gives 12. The sort is stable, so messages about the same line stay in the order they were
  // found.
  std::stable_sort(result.errors.begin(), result.errors.end(),
                   [&](const std::string& a, const std::string& b) { return lineOf(a) < lineOf(b); });
  if (result.errors.empty()) result.config = std::move(config);
  return result;
}

// Built like ParseConfig, with a table per output id. The ids are not checked for their form here;
// one that matches no fan's output is simply not found by EffectiveCalibration.
CalibrationFile ParseCalibrations(std::string_view text, const std::string& fileName) {
  CalibrationFile file;
  toml::table root;
  try {
    root = toml::parse(text, fileName);
  } catch (const toml::parse_error& e) {
    file.errors.push_back(fileName + ":" + std::to_string(e.source().begin.line) + ": " +
                          std::string(e.description()));
    return file;
  }
  Checker check(fileName);
  Walk(check, root, "", {
    {"outputs", [&](const toml::node& n, const std::string& k) {
       const toml::table* t = check.Table(n, k);
       if (!t) return;
       for (auto&& [id, node] : *t) {
         const std::string key = k + ".\"" + std::string(id.str()) + "\"";
         const toml::table* ot = check.Table(node, key);
         if (!ot) continue;
         Calibration c;
         Walk(check, *ot, key, {
           {"start", [&](const toml::node& m, const std::string& mk) { if (auto v = check.Range(m, mk, 0, 100)) c.start = *v; }},
           {"stop", [&](const toml::node& m, const std::string& mk) { if (auto v = check.Range(m, mk, 0, 100)) c.stop = *v; }},
           {"top", [&](const toml::node& m, const std::string& mk) { if (auto v = check.Range(m, mk, 1, 100)) c.top = *v; }},
           {"top_rpm", [&](const toml::node& m, const std::string& mk) { if (auto v = check.Range(m, mk, 0, 100000)) c.topRpm = static_cast<int>(*v); }},
         });
         // A key left out keeps Calibration's default, so the order is checked on the values as
         // they would be used. An entry out of order is reported and not stored.
         if (c.stop > c.start || c.start > c.top) check.Fail(ot->source(), key, "needs stop <= start <= top");
         else file.outputs[std::string(id.str())] = c;
       }
     }},
  });
  file.errors = std::move(check.errors());
  // One mistake drops every entry, so a caller gets all the measured values or none.
  if (!file.errors.empty()) file.outputs.clear();
  return file;
}

// Writes one table that ParseCalibrations reads back. The id is quoted because its slash is not
// allowed in a bare TOML key.
std::string FormatCalibration(const std::string& outputId, const Calibration& c) {
  return "[outputs.\"" + outputId + "\"]\nstart = " + Number(c.start) + "\nstop = " + Number(c.stop) +
         "\ntop = " + Number(c.top) + "\ntop_rpm = " + std::to_string(c.topRpm) + "\n";
}

// Each limit is chosen on its own: the fan's key in the file first, then the measured value, then
// Calibration's default. So start may come from the file while top is measured.
Calibration EffectiveCalibration(const FanConfig& fan, const std::map<std::string, Calibration>& measured) {
  Calibration c;
  if (auto it = measured.find(fan.output); it != measured.end()) c = it->second;
  if (fan.start) c.start = *fan.start;
  if (fan.stop) c.stop = *fan.stop;
  if (fan.top) c.top = *fan.top;
  // Keys of the file mixed with measured ones must still be in order; the safer way round.
  c.stop = std::min(c.stop, c.start);
  // start stays as it is and the other two give way. With start = 50 from the file and a measured
  // top of 45, top becomes 50; with start = 15 and a measured stop of 20, stop becomes 15.
  c.top = std::max(c.top, c.start);
  return c;
}

}  // namespace fans
