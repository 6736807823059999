// The user's choices about readings, in a small INI file read with QSettings.
#include "sensorpreferences.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <filesystem>

#include "registry.h"

namespace monitor {

namespace {

constexpr char kMutedKey[] = "readings/muted";
constexpr char kTemperatureKey[] = "readings/temperature";

// "chip/feature": neither a libsensors chip name nor a feature name holds a slash.
QString KeyText(const readings::ReadingKey& key) {
  return QString::fromStdString(key.chip + "/" + key.feature);
}

// Reads back what KeyText writes. In "coretemp-isa-0000/temp1" the slash is at 17, giving the chip
// before it and the feature after it. "/temp1", "chip/" and "a/b/c" give nothing.
std::optional<readings::ReadingKey> KeyOf(const QString& text) {
  const QString trimmed = text.trimmed();
  const qsizetype slash = trimmed.indexOf('/');
  if (slash <= 0 || slash == trimmed.size() - 1 || trimmed.indexOf('/', slash + 1) >= 0)
    return std::nullopt;
  return readings::ReadingKey{trimmed.left(slash).toStdString(),
                              trimmed.mid(slash + 1).toStdString()};
}

}  // namespace

SensorPreferences& SensorPreferences::Instance() {
  static SensorPreferences preferences(DefaultPath());
  return preferences;
}

std::string SensorPreferences::DefaultPath() {
  // Beside the user's hive, as the window's geometry is: its place comes from secure_getenv, so
  // a process with raised rights takes no directory from its environment.
  const std::string hive = sys::UserHivePath();
  // With no hive path there is no file either: the empty path makes Load keep the defaults.
  if (hive.empty()) return {};
  return std::filesystem::path(hive).parent_path().append("sensors.ini").string();
}

SensorPreferences::SensorPreferences(std::string path) : m_path(std::move(path)) { Load(); }

// The defaults are set first, so each early return below leaves a complete, usable state.
void SensorPreferences::Load() {
  m_muted.clear();
  m_temperature = TemperatureUnit::Celsius;
  if (!QFileInfo::exists(QString::fromStdString(m_path))) return;
  QSettings file(QString::fromStdString(m_path), QSettings::IniFormat);
  if (file.status() != QSettings::NoError) return;  // the defaults
  // QSettings splits an INI value at its commas into a list. Entries that KeyOf refuses are
  // dropped here, so the next Save writes the list without them.
  for (const QString& text : file.value(kMutedKey).toStringList())
    if (const std::optional<readings::ReadingKey> key = KeyOf(text)) m_muted.insert(*key);
  const QString unit = file.value(kTemperatureKey).toString().trimmed().toUpper();
  if (unit == "F") m_temperature = TemperatureUnit::Fahrenheit;
}

bool SensorPreferences::Save() {
  const QString path = QString::fromStdString(m_path);
  // On a first run the folder may not exist yet; mkpath also succeeds when it already does.
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    m_error = "cannot make the folder of " + m_path;
    return false;
  }
  QSettings file(path, QSettings::IniFormat);
  QStringList muted;
  for (const readings::ReadingKey& key : m_muted) muted << KeyText(key);
  if (muted.isEmpty())
    file.remove(kMutedKey);
  else
    file.setValue(kMutedKey, muted);
  file.setValue(kTemperatureKey, m_temperature == TemperatureUnit::Fahrenheit ? "F" : "C");
  // setValue only changes QSettings' memory. The write happens in sync, so the status means
  // something only after it.
  file.sync();
  if (file.status() != QSettings::NoError) {
    m_error = "cannot write " + m_path;
    return false;
  }
  m_error.clear();
  return true;
}

// The new state is kept and the listeners run even when the write fails. Asking for the state
// already held returns true without a write or a call, and leaves Error() as it was.
bool SensorPreferences::SetMuted(const readings::ReadingKey& key, bool muted) {
  if (muted == IsMuted(key)) return true;
  if (muted)
    m_muted.insert(key);
  else
    m_muted.erase(key);
  const bool saved = Save();
  Changed();
  return saved;
}

bool SensorPreferences::SetTemperature(TemperatureUnit unit) {
  if (unit == m_temperature) return true;
  m_temperature = unit;
  const bool saved = Save();
  Changed();
  return saved;
}

// Handles count up from 1 and are not reused, so a stale one cannot remove a later listener.
int SensorPreferences::Subscribe(std::function<void()> listener) {
  m_listeners.emplace_back(m_nextHandle, std::move(listener));
  return m_nextHandle++;
}

void SensorPreferences::Unsubscribe(int handle) {
  for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it)
    if (it->first == handle) {
      m_listeners.erase(it);
      return;
    }
}

// Since the round walks a copy, a listener that another one removes meanwhile still runs this
// once.
void SensorPreferences::Changed() {
  // A copy: a listener may unsubscribe itself.
  const auto listeners = m_listeners;
  for (const auto& [handle, listener] : listeners) listener();
}

}  // namespace monitor
