// ReadingAlerts: the alerts of the machine's other chips, the kernel's hwmon chips. A reading the
// model finds in alarm warns as a reading of the hardware page does: once when it enters alarm,
// in the program's alert box and desktop notification, and again only after a pass has seen it
// clear; every reading in alarm counts in the tray's worst state. Whether a reading is in alarm,
// and which limit it crossed, is the model's (readings::DecideAlarm): this presents it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "machine_sample.h"
#include "monitorstate.h"
#include "sensorpreferences.h"

namespace monitor {

// The alert for a reading that entered alarm: which reading of which chip, its value and the
// limit it crossed, then what the user can do, in the words of the hardware page's alerts.
// Temperatures in `unit`.
std::string ReadingAlertText(const readings::SampleReading& reading,
                             TemperatureUnit unit = TemperatureUnit::Celsius);
// The reading as the tray's tooltip lists it: "coretemp-isa-0000 Package id 0: 105.0 °C".
std::string ReadingAlarmLine(const readings::SampleReading& reading,
                             TemperatureUnit unit = TemperatureUnit::Celsius);
// A value in the reading's unit, as the alerts write it ("105.0 °C", "0 RPM", "1.020 V").
std::string ReadingValueText(kernel::FeatureType type, double value,
                             TemperatureUnit unit = TemperatureUnit::Celsius);

class MachineFeed;

class ReadingAlerts {
 public:
  // `alert` shows one alert (the sheet's box; the tray hears of it through `state`'s listener
  // first). The excursions are remembered in `state`, which outlives this.
  ReadingAlerts(MonitorState& state, std::function<void(const std::string&)> alert);
  // Stops following its feed.
  ~ReadingAlerts();
  ReadingAlerts(const ReadingAlerts&) = delete;
  ReadingAlerts& operator=(const ReadingAlerts&) = delete;

  // Readings the user muted: they never warn and never count in the tray's state.
  void SetMuted(std::function<bool(const readings::ReadingKey&)> muted);
  // The unit temperatures are written in, as the window shows them (Celsius when unset).
  void SetTemperatureUnit(std::function<TemperatureUnit()> unit);
  // Checks every pass of `feed` from now on; the feed outlives this.
  void Follow(MachineFeed& feed);

  // One pass over the chips. The board's own chip is left out: the hardware page warns for it.
  void Check(const std::vector<readings::ChipSample>& chips);

 private:
  MonitorState& m_state;
  std::function<void(const std::string&)> m_alert;
  std::function<bool(const readings::ReadingKey&)> m_muted;
  std::function<TemperatureUnit()> m_unit;
  MachineFeed* m_feed = nullptr;
  int m_subscription = 0;
};

}  // namespace monitor
