// A curve as a client draws it (the window's curve editor): its points, the temperatures it
// follows (the largest duty of one curve over each, when several) and its hysteresis, carried in
// the curve request's arguments as short texts ("mbsense-virtual-0/temp1,coretemp-isa-0000/temp1",
// "30:25,60:50,80:100", "3"). Parsing checks the form and the ranges; what depends on the fan
// and the machine (its stop duty, which temperatures are read) the controller checks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fan_config.h"

namespace fans {

inline constexpr size_t kMaxEditedSensors = 4;
inline constexpr size_t kMaxEditedPoints = 16;

struct EditedCurve {
  std::vector<std::string> sensors;
  std::vector<CurvePoint> points;
  double hysteresis = 0;
};

// The request's texts. Every refusal starts with the field it is about ("sensor: ", "points: ",
// "hysteresis: "), so that a client can show it next to that field.
bool ParseEditedCurve(std::string_view sensors, std::string_view points, std::string_view hysteresis,
                      EditedCurve* curve, std::string* error);
std::string FormatSensors(const std::vector<std::string>& sensors);
std::string FormatPoints(const std::vector<CurvePoint>& points);
std::string FormatNumber(double value);

// The name a fan's edited curve runs under: "~" and the fan's name, never a name of the file's
// (a curve's name in fans.toml is a bare key).
std::string EditedCurveName(const std::string& fan);

}  // namespace fans
