// The renderings of a snapshot, on a hand-made one: alignment, the watch columns, escaping, CSV.
#include <gtest/gtest.h>

#include <sstream>

#include "format.h"

namespace {

using readings::Kind;
using readings::Reading;

readings::Snapshot SampleSnapshot() {
  readings::Snapshot s;
  s.hardware.chipKind = 0x130;
  s.hardware.chipName = "Winbond-family chip, id 0x30";
  s.hardware.access = "pyxdrv driver (platform code 2), ISA ports 0x295/0x296";
  Reading v;
  v.kind = Kind::Voltage;
  v.id = "vn12";
  v.label = "-12V";
  v.index = 5;
  v.raw = 12160;
  v.value = -12.16;
  v.rawHigh = 13200;
  v.rawLow = 10800;
  v.high = -10.8;
  v.low = -13.2;
  v.statusIndex = 6;
  s.readings.push_back(v);
  Reading t;
  t.kind = Kind::Temperature;
  t.id = "temp2";
  t.label = "CPU A Temp.";
  t.index = 2;
  t.raw = 71;
  t.value = 71;
  t.rawHigh = 70;
  t.rawLow = 69;
  t.high = 70;
  t.low = 69;
  t.statusIndex = 14;
  t.statusRaw = 1;
  t.beepIndex = 13;
  t.beepRaw = 1;
  s.readings.push_back(t);
  Reading f;
  f.kind = Kind::Fan;
  f.id = "fan1";
  f.label = "CPU A \"Fan\"";
  f.index = 1;
  f.raw = 4500;
  f.value = 4500;
  f.rawLow = 3000;
  f.low = 3000;
  f.statusIndex = 9;
  s.readings.push_back(f);
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(TextFormat, AlignsValuesAndMarksAlarms) {
  auto lines = Lines(mbsensors::FormatText(SampleSnapshot(), nullptr));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "Hardware: Winbond-family chip, id 0x30 (chip kind 0x130)");
  // The values end in one column: "-12.160 V", "+71 °C" and "4500 RPM" right-aligned.
  const std::string& volt = lines[4];
  const std::string& temp = lines[5];
  EXPECT_NE(volt.find("-12.160 V  (min = -13.200 V, max = -10.800 V)"), std::string::npos) << volt;
  EXPECT_NE(temp.find("(high = +70 \u00B0C, hyst = +69 \u00B0C)"), std::string::npos) << temp;
  EXPECT_NE(temp.find("ALARM"), std::string::npos);
  EXPECT_NE(temp.find("beep: on"), std::string::npos);
  EXPECT_EQ(volt.find("ALARM"), std::string::npos);
  EXPECT_EQ(volt.find(" V ") + 2, lines[6].find(" RPM") + 4) << volt << "\n" << lines[6];
}

TEST(TextFormat, WatchShowsTheRangeSeen) {
  auto snap = SampleSnapshot();
  mbsensors::Extremes seen;
  seen.Add(snap.readings);
  snap.readings[2].value = 3900;
  seen.Add(snap.readings);
  snap.readings[2].value = 4100;
  seen.Add(snap.readings);
  std::string text = mbsensors::FormatText(snap, &seen);
  EXPECT_NE(text.find("[seen 3900 RPM .. 4500 RPM]"), std::string::npos) << text;
}

TEST(OpenMetricsFormat, EscapesLabelsAndGroupsFamilies) {
  const readings::Snapshot snap = SampleSnapshot();
  std::string text = mbsensors::FormatMetrics(&snap, {});
  EXPECT_NE(text.find("mbsensors_fan_rpm{sensor=\"CPU A \\\"Fan\\\"\",fan=\"1\"} 4500"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("mbsensors_voltage_volts{sensor=\"-12V\",input=\"5\"} -12.16"),
            std::string::npos);
  EXPECT_NE(text.find("mbsensors_alarm{sensor=\"CPU A Temp.\",type=\"temperature\"} 1"),
            std::string::npos);
  // Each family's samples follow its own HELP and TYPE lines, and no family appears twice.
  std::string family;
  std::vector<std::string> seen;
  for (const std::string& line : Lines(text)) {
    if (line.rfind("# TYPE ", 0) == 0) {
      family = line.substr(7, line.find(' ', 7) - 7);
      EXPECT_EQ(std::count(seen.begin(), seen.end(), family), 0) << family;
      seen.push_back(family);
    } else if (line[0] != '#') {
      EXPECT_EQ(line.rfind(family, 0), 0u) << line;
    }
  }
}

// A temperature's second limit is named for what it is; the older low/raw_low keys stay beside
// it for scripts written against them, and no other kind gains the key.
TEST(JsonFormat, NamesATemperaturesHysteresis) {
  const std::string json = mbsensors::FormatJson(SampleSnapshot(), "2026-12-18T13:00:00Z");
  EXPECT_NE(json.find("\"id\": \"temp2\""), std::string::npos);
  EXPECT_NE(json.find("\"raw_low\": 69, \"high\": 70, \"low\": 69, \"raw_hysteresis\": 69, \"hysteresis\": 69,"),
            std::string::npos) << json;
  const std::vector<std::string> lines = Lines(json);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("hysteresis") != std::string::npos; }),
            1);
}

TEST(CsvFormat, KeepsTheColumnsOfTheFirstPass) {
  auto snap = SampleSnapshot();
  auto columns = mbsensors::CsvColumns(mbsensors::CsvFields(&snap, {}));
  EXPECT_EQ(mbsensors::CsvHeader(columns), "time,vn12_volts,temp2_celsius,fan1_rpm\n");
  snap.readings.erase(snap.readings.begin() + 1);
  EXPECT_EQ(mbsensors::CsvRow(columns, "2026-12-18T13:00:00Z", mbsensors::CsvFields(&snap, {})),
            "2026-12-18T13:00:00Z,-12.16,,4500\n");
}

}  // namespace
