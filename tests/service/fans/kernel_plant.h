// The small plant of fake_plant.h behind a fixture hwmon tree: on each step it reads what was
// written to pwmN and pwmN_enable, moves the plant on, and writes fanN_input and tempN_input
// (millidegrees), as a chip's driver would show them.
#pragma once

#include <fstream>
#include <string>

#include "fake_plant.h"

namespace fanstest {

class KernelPlant {
 public:
  KernelPlant(Plant& plant, std::string dir) : m_plant(plant), m_dir(std::move(dir)) {}

  static int ReadInt(const std::string& path, int fallback) {
    std::ifstream in(path);
    int v = fallback;
    in >> v;
    return in ? v : fallback;
  }
  static void WriteInt(const std::string& path, long v) { std::ofstream(path, std::ios::trunc) << v << "\n"; }

  std::string File(size_t i, const std::string& suffix) const {
    return m_dir + "/" + suffix.substr(0, suffix.find('#')) + std::to_string(i + 1) + suffix.substr(suffix.find('#') + 1);
  }

  // The plant's state from the tree (what the controller wrote).
  void Take() {
    for (size_t i = 0; i < m_plant.fans.size(); ++i) {
      FanModel& f = m_plant.fans[i];
      f.mode = ReadInt(File(i, "pwm#_enable"), f.mode);
      const int duty = ReadInt(File(i, "pwm#"), f.duty);
      if (f.mode == 1) f.duty = duty;
      else f.firmwareDuty = duty;
    }
  }
  // The tree from the plant (what the driver shows).
  void Show() {
    for (size_t i = 0; i < m_plant.fans.size(); ++i) {
      const FanModel& f = m_plant.fans[i];
      WriteInt(File(i, "fan#_input"), std::lround(f.rpm));
      if (!f.sensorVanished) WriteInt(File(i, "temp#_input"), std::lround(f.celsius * 1000));
      // In automatic mode the chip writes its own duty to pwmN.
      if (f.mode != 1) WriteInt(File(i, "pwm#"), f.firmwareDuty);
    }
  }
  void Advance(double seconds) {
    Take();
    m_plant.Advance(seconds);
    Show();
  }

 private:
  Plant& m_plant;
  std::string m_dir;
};

}  // namespace fanstest
