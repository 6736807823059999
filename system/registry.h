// The machine-wide registry, HKEY_LOCAL_MACHINE, kept as one hive file in the .reg text format:
// the typed values, the hive model with its pure parser and formatter, and the store interface
// through which the program reads and writes keys.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

// The largest hive file read; a bigger one reads as absent and is never written over.
inline constexpr std::size_t kMaxHiveBytes = 1024 * 1024;
inline constexpr std::string_view kHiveHeader = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kHiveRoot = "HKEY_LOCAL_MACHINE";

// The types a value can have. Other covers every hex form the program does not use (binary,
// expandable and multi strings, quad words...): read as "another type", kept verbatim.
enum class RegType { Dword, String, Other };

struct RegValue {
  RegType type = RegType::Other;
  uint32_t dword = 0;  // Dword
  std::string text;    // String

  static RegValue Dword(uint32_t value) { return {RegType::Dword, value, {}}; }
  static RegValue String(std::string value) { return {RegType::String, 0, std::move(value)}; }
  bool operator==(const RegValue&) const = default;
};

struct RegNamedValue {
  std::string name;  // "" is the key's default value (@ in the file)
  RegValue value;
};

// The values of one key, in file order.
struct RegKeyValues {
  std::vector<RegNamedValue> values;
  // The value called `name`, compared without case; nullptr when absent.
  const RegValue* Find(std::string_view name) const;
};

enum class RegError {
  None,
  Malformed,     // the hive file is not a well-formed .reg file: read as absent, never written over
  TooLarge,      // the hive file is over kMaxHiveBytes: the same
  Unreadable,    // the hive file exists but cannot be read: the same
  InvalidValue,  // a key path, name or string the file format cannot hold
  WriteFailed,   // the directory or the new file could not be written; the old file is kept
};

struct RegStatus {
  RegError error = RegError::None;
  std::string reason;  // one line naming the file and what is wrong, when not None
  bool ok() const { return error == RegError::None; }
};

// --- The hive model --------------------------------------------------------------------------

// One line (or, for hex data, one line with its continuations) of a key's section.
struct HiveEntry {
  bool isValue = false;  // false: a comment, kept where it stands
  std::string name;      // value name as first written
  RegValue value;
  std::string raw;  // the entry's text as in the file, continuation lines joined by '\n'
};

struct HiveKey {
  std::string path;  // below HKEY_LOCAL_MACHINE, components joined by '\'; "" is the root
  std::vector<HiveEntry> entries;
};

struct Hive {
  std::vector<std::string> preamble;  // comments between the header line and the first key
  std::vector<HiveKey> keys;          // in file order, each key once

  // The key at `path`, compared without case; nullptr when it has no section.
  const HiveKey* FindKey(std::string_view path) const;
  // True when `path` has a section or lies above one (its subkeys imply it).
  bool KeyExists(std::string_view path) const;
  // Sets the values in key `path`, creating the key when it has no section. A new key takes the
  // spelling that existing keys already give its leading components; changed values keep their
  // place and name spelling, new ones are added at the end of the key in the order given.
  RegStatus SetValues(std::string_view path, std::span<const RegNamedValue> values);
};

struct HiveParse {
  std::optional<Hive> hive;  // nullopt: malformed
  std::string error;         // "line N: reason", when malformed
};

// Parses hive text. Empty or blank text is an empty hive. Text that is not a complete,
// well-formed .reg file (binary, truncated, another header, a syntax error) is malformed.
HiveParse ParseHive(std::string_view text);

// The hive as text: the header, then each key's section with its entries; unchanged entries are
// written exactly as they were read.
std::string FormatHive(const Hive& hive);

// Case-insensitive comparison of key and value names (ASCII letters fold; other bytes compare
// exactly).
bool RegNamesEqual(std::string_view a, std::string_view b);

// --- The store --------------------------------------------------------------------------------

// Reading and writing keys below HKEY_LOCAL_MACHINE. Key paths are relative to that root,
// components separated by '\' ("Software\Maker\Product").
class RegistryStore {
 public:
  virtual ~RegistryStore() = default;
  // The values of the key; nullopt when the key does not exist or the store cannot be read.
  virtual std::optional<RegKeyValues> ReadKey(std::string_view keyPath) = 0;
  // Sets the values in the key, creating it, in one change of the store that keeps every other
  // key and value. On failure nothing is changed.
  virtual RegStatus SetValues(std::string_view keyPath, std::span<const RegNamedValue> values) = 0;
};

// The modes a hive file and its directories are created with.
struct HiveFileModes {
  uint32_t file = 0644;       // machine-wide settings: readable by every user
  uint32_t directory = 0755;
};
// A user's own settings: theirs alone.
inline constexpr HiveFileModes kUserHiveModes{0600, 0700};

// The store on one hive file.
class HiveFileStore : public RegistryStore {
 public:
  explicit HiveFileStore(std::string path, HiveFileModes modes = {})
      : m_path(std::move(path)), m_modes(modes) {}
  std::optional<RegKeyValues> ReadKey(std::string_view keyPath) override;
  RegStatus SetValues(std::string_view keyPath, std::span<const RegNamedValue> values) override;
  // The file's keys, or why it cannot be used (an absent file is an empty hive).
  RegStatus Load(Hive* hive) const;
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
  HiveFileModes m_modes;
};

// The machine hive file: vardmon/HKEY_LOCAL_MACHINE.reg in the first absolute directory of
// $XDG_CONFIG_DIRS, /etc/xdg when there is none. In a set-user-id or file-capability process the
// environment is not trusted and /etc/xdg is used.
std::string MachineHivePath();
// The same from a given value of XDG_CONFIG_DIRS (nullptr: unset).
std::string MachineHivePathFrom(const char* xdgConfigDirs);

// The store on the machine hive file, which it locates afresh on every call.
class MachineHiveStore : public RegistryStore {
 public:
  std::optional<RegKeyValues> ReadKey(std::string_view keyPath) override;
  RegStatus SetValues(std::string_view keyPath, std::span<const RegNamedValue> values) override;
};

// The user's own hive file, in the same format: vardmon/HKEY_LOCAL_MACHINE.reg in
// $XDG_CONFIG_HOME, or in ~/.config when that is unset or not absolute. In a set-user-id or
// file-capability process the environment is not trusted and the home directory comes from the
// password database. "" when no home directory can be found.
std::string UserHivePath();
// The same from given values of XDG_CONFIG_HOME and HOME (nullptr: unset).
std::string UserHivePathFrom(const char* xdgConfigHome, const char* home);

// The settings as the program keeps them: the user's own hive over the machine-wide one. A key
// reads as the user's values, then the machine's values of other names. A save goes to the
// user's hive when it holds the key already; otherwise to the machine-wide hive, and to the
// user's when the machine-wide one cannot be written (an ordinary user's case). A failure names
// both files. Both are located afresh on every call.
class UserAndMachineHiveStore : public RegistryStore {
 public:
  UserAndMachineHiveStore();
  // Tests: the two paths from the given functions ("" from userPath: no user hive).
  UserAndMachineHiveStore(std::function<std::string()> userPath,
                          std::function<std::string()> machinePath);
  std::optional<RegKeyValues> ReadKey(std::string_view keyPath) override;
  RegStatus SetValues(std::string_view keyPath, std::span<const RegNamedValue> values) override;

 private:
  std::function<std::string()> m_userPath;
  std::function<std::string()> m_machinePath;
};

}  // namespace sys
