// The texts of the kernel chips' alerts and their excursion memory.
#include "readingalerts.h"

#include <cstdio>
#include <string_view>

#include "limit_roles.h"
#include "machinefeed.h"

namespace monitor {

namespace {

using kernel::FeatureType;

// How each kind of reading is written, and what its alert says: the statement (with %s for the
// reading's label, %c for its chip and %v for the value and the limit), then the advice.
struct KindText {
  FeatureType type;
  const char* unit;
  int decimals;
  const char* statement;
  const char* advice;
};

constexpr char kTemperatureAdvice[] =
    "Turn the computer off and let it cool down.\n"
    "Lower the room temperature or relocate the computer to a cooler location.\n"
    "Provide adequate ventilation around the computer.\n"
    "If the problem continues, call a support representative.";
constexpr char kVoltageAdvice[] =
    "Determine if the outlet the computer is plugged into is providing a consistent supply of "
    "power.\n"
    "Turn off the computer, install a surge protector or a UPS with surge protection, "
    "and turn the computer back on.\n"
    "If the problem continues, call a support representative.";
constexpr char kFanAdvice[] =
    "Save your current work and then turn the computer off and back on.\n"
    "If the problem continues, call a support representative.";
constexpr char kGeneralAdvice[] =
    "Save your current work and check the computer's cooling and power supply.\n"
    "If the problem continues, call a support representative.";

constexpr KindText kKinds[] = {
    {FeatureType::Temperature, "\u00B0C", 1,
     "The <%s of %c> has exceeded manufacturer's specifications: %v.", kTemperatureAdvice},
    {FeatureType::Voltage, "V", 3,
     "The <%s Voltage of %c> supplied by your computer's power supply is not within "
     "manufacturer's specifications: %v.",
     kVoltageAdvice},
    {FeatureType::Fan, "RPM", 0,
     "A <%s of %c> that is used to cool your computer is not turning as it should: %v.", kFanAdvice},
    {FeatureType::Power, "W", 2,
     "The <%s power of %c> is not within manufacturer's specifications: %v.", kGeneralAdvice},
    {FeatureType::Current, "A", 3,
     "The <%s current of %c> is not within manufacturer's specifications: %v.", kGeneralAdvice},
    {FeatureType::Energy, "J", 1, "The <%s of %c> is not within manufacturer's specifications: %v.",
     kGeneralAdvice},
    {FeatureType::Humidity, "%RH", 1,
     "The <%s humidity of %c> is not within manufacturer's specifications: %v.", kGeneralAdvice},
    {FeatureType::Intrusion, "", 0,
     "The <%s of %c> reports that the computer's case has been opened.",
     "Close the case and check that nobody has tampered with the computer.\n"
     "If the problem continues, call a support representative."},
};
constexpr KindText kOtherKind{FeatureType::Unknown, "", 2,
                              "The <%s of %c> is not within manufacturer's specifications: %v.",
                              kGeneralAdvice};

const KindText& KindOf(FeatureType type) {
  for (const KindText& kind : kKinds)
    if (kind.type == type) return kind;
  return kOtherKind;
}

// The statement with its placeholders filled in one pass, so that a label or a chip's name that
// itself holds a "%c" or "%v" (a label from the user's sensors.conf) is taken as plain text.
std::string Fill(std::string_view format, const std::string& label, const std::string& chip,
                 const std::string& valueAndLimit) {
  std::string text;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      const char key = format[i + 1];
      const std::string* with = key == 's'   ? &label
                                : key == 'c' ? &chip
                                : key == 'v' ? &valueAndLimit
                                             : nullptr;
      if (with) {
        text += *with;
        ++i;
        continue;
      }
    }
    text += format[i];
  }
  return text;
}

// "105.0 °C, above its critical limit of 100.0 °C"; a fault says so instead.
std::string ValueAndLimit(const readings::SampleReading& reading, TemperatureUnit unit) {
  if (reading.alarm.fault) return "the sensor reports a fault, so its readings cannot be trusted";
  std::string text = reading.value ? ReadingValueText(reading.type, *reading.value, unit)
                                   : std::string("no reading");
  if (reading.alarm.limit) {
    const readings::LimitRoleFacts& facts = readings::FactsOf(*reading.alarm.limit);
    const bool lower = facts.bound == readings::Bound::Lower;
    text += std::string(lower ? ", below its " : ", above its ") + facts.text + " limit";
    if (reading.alarm.limitValue) {
      text += " of " + ReadingValueText(reading.type, *reading.alarm.limitValue, unit);
    }
  } else if (reading.alarm.cause == readings::AlarmCause::Flag) {
    text += ", which its chip flags as an alarm";
  }
  return text;
}

}  // namespace

std::string ReadingValueText(FeatureType type, double value, TemperatureUnit unit) {
  const KindText& kind = KindOf(type);
  const bool temperature = type == FeatureType::Temperature;
  char number[64];
  std::snprintf(number, sizeof number, "%.*f", kind.decimals,
                temperature ? TemperatureIn(unit, value) : value);
  const std::string symbol = temperature ? TemperatureSymbol(unit) : kind.unit;
  return symbol.empty() ? std::string(number) : std::string(number) + " " + symbol;
}

std::string ReadingAlertText(const readings::SampleReading& reading, TemperatureUnit unit) {
  const KindText& kind = KindOf(reading.type);
  return Fill(kind.statement, reading.label, reading.key.chip, ValueAndLimit(reading, unit)) +
         "\n\n" + kind.advice;
}

std::string ReadingAlarmLine(const readings::SampleReading& reading, TemperatureUnit unit) {
  std::string line = reading.key.chip + " " + reading.label + ": ";
  if (reading.alarm.fault) return line + "fault";
  return line +
         (reading.value ? ReadingValueText(reading.type, *reading.value, unit) : "no reading");
}

ReadingAlerts::ReadingAlerts(MonitorState& state, std::function<void(const std::string&)> alert)
    : m_state(state), m_alert(std::move(alert)) {}

ReadingAlerts::~ReadingAlerts() {
  if (m_feed) m_feed->Unsubscribe(m_subscription);
}

void ReadingAlerts::SetTemperatureUnit(std::function<TemperatureUnit()> unit) {
  m_unit = std::move(unit);
}

void ReadingAlerts::Follow(MachineFeed& feed) {
  if (m_feed) m_feed->Unsubscribe(m_subscription);
  m_feed = &feed;
  m_subscription = feed.Subscribe([this](const MachineFeed::SamplePtr& sample) {
    // The sample is shared and unchanging: it stays whole while an alert box is open.
    if (sample) Check(sample->chips);
  });
}

void ReadingAlerts::SetMuted(std::function<bool(const readings::ReadingKey&)> muted) {
  m_muted = std::move(muted);
}

void ReadingAlerts::Check(const std::vector<readings::ChipSample>& chips) {
  const TemperatureUnit unit = m_unit ? m_unit() : TemperatureUnit::Celsius;
  std::vector<std::string> inAlarm;
  std::vector<const readings::SampleReading*> entered;
  for (const readings::ChipSample& chip : chips) {
    if (chip.source == readings::SourceKind::Board) continue;
    for (const readings::SampleReading& reading : chip.readings) {
      const bool muted = m_muted && m_muted(reading.key);
      const bool active = reading.alarm.active;
      // Remembered also while muted: unmuting a reading already in alarm does not alert until it
      // has cleared and come back.
      const bool wasActive = m_state.readingsInAlarm.count(reading.key) != 0;
      if (active) {
        m_state.readingsInAlarm.insert(reading.key);
      } else {
        m_state.readingsInAlarm.erase(reading.key);
      }
      if (!active || muted) continue;
      inAlarm.push_back(ReadingAlarmLine(reading, unit));
      if (!wasActive) entered.push_back(&reading);
    }
  }
  // The tray first, so that its state is current when the boxes open.
  if (m_state.listener) m_state.listener->InAlarm(AlarmSource::Readings, std::move(inAlarm));
  for (const readings::SampleReading* reading : entered) {
    const std::string text = ReadingAlertText(*reading, unit);
    if (m_state.listener) m_state.listener->AlertShown(text);
    if (m_alert) m_alert(text);
  }
}

}  // namespace monitor
