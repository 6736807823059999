/*
 * Turns the three texts of a curve request into an EditedCurve and formats a curve's parts back
 * into the same kind of text. ParseEditedCurve cuts the lists with Split, checks each piece and
 * stops at the first mistake. It builds a curve of its own and hands it over only once everything
 * has passed, so a refusal leaves the caller's curve untouched. The formatters are used for its
 * messages too, and nothing here keeps state between calls.
 */
#include "curve_edit.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace fans {
namespace {

// The loop runs one step past the end so that the last piece is pushed too. Empty pieces are kept:
// "a,,b" gives three parts and an empty text gives one empty part, which the callers' own checks
// then refuse.
std::vector<std::string_view> Split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  size_t from = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == at) {
      parts.push_back(text.substr(from, i - from));
      from = i + 1;
    }
  return parts;
}

// The whole text must be a finite number, so "60x" and " 60" are refused. from_chars ignores the
// locale, so the decimal sign is a dot everywhere. *value may already be changed when this returns
// false: "60x" stores 60 first.
bool Number(std::string_view text, double* value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end && std::isfinite(*value);
}

// Exactly one slash with something before it, then "temp" and at least one more character. In
// "a/temp1" the slash is at 1 and the size 7 is above 1 + 5; "a/temp" has size 6 and fails.
bool SensorKey(std::string_view key) {
  const size_t slash = key.find('/');
  return slash != std::string_view::npos && slash > 0 && key.find('/', slash + 1) == std::string_view::npos &&
         key.substr(slash + 1).rfind("temp", 0) == 0 && key.size() > slash + 5;
}

}  // namespace

bool ParseEditedCurve(std::string_view sensors, std::string_view points, std::string_view hysteresis,
                      EditedCurve* curve, std::string* error) {
  EditedCurve parsed;
  for (std::string_view s : Split(sensors, ',')) {
    if (!SensorKey(s)) {
      *error = "sensor: \"" + std::string(s) + "\" is not a temperature's key such as \"coretemp-isa-0000/temp1\"";
      return false;
    }
    for (const std::string& known : parsed.sensors)
      if (known == s) {
        *error = "sensor: " + known + " is named twice";
        return false;
      }
    parsed.sensors.emplace_back(s);
  }
  if (parsed.sensors.size() > kMaxEditedSensors) {
    *error = "sensor: at most " + std::to_string(kMaxEditedSensors) + " temperatures";
    return false;
  }
  const std::vector<std::string_view> pairs = Split(points, ',');
  if (pairs.size() < 2 || pairs.size() > kMaxEditedPoints) {
    *error = "points: a curve has 2 to " + std::to_string(kMaxEditedPoints) + " points";
    return false;
  }
  for (std::string_view pair : pairs) {
    const std::vector<std::string_view> parts = Split(pair, ':');
    CurvePoint p;
    if (parts.size() != 2 || !Number(parts[0], &p.celsius) || !Number(parts[1], &p.duty)) {
      *error = "points: \"" + std::string(pair) + "\" is not degrees:duty";
      return false;
    }
    if (p.celsius < -50 || p.celsius > 150 || p.duty < 0 || p.duty > 100) {
      *error = "points: " + FormatNumber(p.duty) + "% at " + FormatNumber(p.celsius) +
               " °C is outside -50 to 150 °C, 0 to 100 %";
      return false;
    }
    // Equal temperatures are refused as well, because DutyOnPoints divides by the difference
    // between neighbours.
    if (!parsed.points.empty() && p.celsius <= parsed.points.back().celsius) {
      *error = "points: temperatures must rise from point to point (" + FormatNumber(p.celsius) + " °C after " +
               FormatNumber(parsed.points.back().celsius) + " °C)";
      return false;
    }
    if (!parsed.points.empty() && p.duty < parsed.points.back().duty) {
      *error = "points: a hotter point must not ask for less duty (" + FormatNumber(p.duty) + "% at " +
               FormatNumber(p.celsius) + " °C after " + FormatNumber(parsed.points.back().duty) + "% at " +
               FormatNumber(parsed.points.back().celsius) + " °C)";
      return false;
    }
    parsed.points.push_back(p);
  }
  if (!Number(hysteresis, &parsed.hysteresis) || parsed.hysteresis < 0 || parsed.hysteresis > 30) {
    *error = "hysteresis: \"" + std::string(hysteresis) + "\" is not a number of degrees from 0 to 30";
    return false;
  }
  *curve = std::move(parsed);
  return true;
}

// Four significant digits: 33.3333 becomes "33.33", so a value formatted here and parsed again
// comes back rounded.
std::string FormatNumber(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", value);
  return buf;
}

std::string FormatSensors(const std::vector<std::string>& sensors) {
  std::string out;
  for (const std::string& s : sensors) out += (out.empty() ? "" : ",") + s;
  return out;
}

std::string FormatPoints(const std::vector<CurvePoint>& points) {
  std::string out;
  for (const CurvePoint& p : points)
    out += (out.empty() ? "" : ",") + FormatNumber(p.celsius) + ":" + FormatNumber(p.duty);
  return out;
}

std::string EditedCurveName(const std::string& fan) { return "~" + fan; }

}  // namespace fans
