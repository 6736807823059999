// SensorPreferences, what the user chose about the machine's readings in vardmon: which readings
// are muted (they raise no alert; the Sensors page marks them) and whether temperatures are shown
// in degrees Celsius or Fahrenheit. Kept in a small INI file of the user's own,
// $XDG_CONFIG_HOME/vardmon/sensors.ini (~/.config when the variable is unset or not absolute):
//
//   [readings]
//   muted=coretemp-isa-0000/temp1, nct6798-isa-0290/fan2
//   temperature=F
//
// A file that is missing or does not parse is the defaults (nothing muted, Celsius); a key with
// another value is ignored. The GUI thread alone uses it.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "machine_sample.h"

namespace monitor {

enum class TemperatureUnit { Celsius, Fahrenheit };

class SensorPreferences {
 public:
  // The program's preferences, loaded from DefaultPath() at first use.
  static SensorPreferences& Instance();
  // $XDG_CONFIG_HOME/vardmon/sensors.ini, else ~/.config/vardmon/sensors.ini.
  static std::string DefaultPath();

  // Loads `path` (a missing file: the defaults).
  explicit SensorPreferences(std::string path);
  const std::string& Path() const { return m_path; }

  bool IsMuted(const readings::ReadingKey& key) const { return m_muted.count(key) != 0; }
  const std::set<readings::ReadingKey>& Muted() const { return m_muted; }
  // Mutes or unmutes a reading and writes the file. False when the file could not be written:
  // the choice then holds for this run only, and Error() says why.
  bool SetMuted(const readings::ReadingKey& key, bool muted);

  TemperatureUnit Temperature() const { return m_temperature; }
  bool SetTemperature(TemperatureUnit unit);

  // Why the last write failed; empty after one that worked.
  const std::string& Error() const { return m_error; }

  // Runs `listener` after every change (a mute, an unmute, the unit), for every view of the
  // readings. Gives a handle for Unsubscribe.
  int Subscribe(std::function<void()> listener);
  void Unsubscribe(int handle);

 private:
  void Load();
  bool Save();
  void Changed();

  std::string m_path;
  std::set<readings::ReadingKey> m_muted;
  TemperatureUnit m_temperature = TemperatureUnit::Celsius;
  std::string m_error;
  std::vector<std::pair<int, std::function<void()>>> m_listeners;
  int m_nextHandle = 1;
};

// A temperature in the unit chosen: degrees Celsius as the chips give them, or Fahrenheit.
inline double TemperatureIn(TemperatureUnit unit, double celsius) {
  return unit == TemperatureUnit::Fahrenheit ? celsius * 9.0 / 5.0 + 32.0 : celsius;
}
// The symbol of the unit chosen.
inline const char* TemperatureSymbol(TemperatureUnit unit) {
  return unit == TemperatureUnit::Fahrenheit ? "\u00B0F" : "\u00B0C";
}

}  // namespace monitor
