// The board-file loader: TOML text to a checked BoardConfig. Every key is known here; anything
// unknown, mistyped or out of range ends the load with one message naming the file, the key and
// the reason.
#include <toml++/toml.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "bios.h"
#include "board.h"
#include "pci.h"

namespace boardsim {
namespace {

std::string Hex(uint64_t value, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return buf;
}

// A message is one line: control characters that come from the file (in a quoted key, a string
// value, or what the TOML parser quotes of the text it stopped at) are shown as escapes.
std::string OneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      line.push_back(c);
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      line += escape;
    }
  }
  return line;
}

bool IsBareKey(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  }
  return true;
}

std::string KeyText(std::string_view key) {
  std::string text;
  if (IsBareKey(key)) return text.assign(key);
  text.reserve(key.size() + 2);
  text.push_back('"');
  text.append(key);
  text.push_back('"');
  return text;
}

// An unsigned number written in decimal or with 0x, as keys of ports, registers and addresses.
std::optional<uint64_t> ParseNumber(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

class Loader {
 public:
  explicit Loader(std::string source) : m_source(std::move(source)) {}

  [[noreturn]] void Fail(const std::string& path, const std::string& reason) const {
    throw BoardFileError{OneLine(m_source + ": " + path + ": " + reason)};
  }

  BoardConfig Load(const toml::table& root) {
    BoardConfig board;
    Known(root, "", {"name", "machine", "pci", "ports", "bios", "chip", "amd_smbus", "southbridge", "plant"});
    if (auto* n = root.get("name")) board.name = String(*n, "name");
    if (auto* t = Table(root, "machine", "machine")) LoadMachine(*t, board);
    if (auto* t = Table(root, "pci", "pci")) LoadPci(*t, board);
    if (auto* t = Table(root, "bios", "bios")) board.bios = LoadBios(*t);
    if (auto* t = Table(root, "chip", "chip")) board.chip = LoadChip(*t);
    if (auto* t = Table(root, "ports", "ports")) LoadPorts(*t, board);
    if (auto* t = Table(root, "amd_smbus", "amd_smbus")) {
      Known(*t, "amd_smbus", {"pm_base"});
      board.amdSmbusPmBase = 0;
      if (auto* n = t->get("pm_base")) {
        board.amdSmbusPmBase = static_cast<uint16_t>(Integer(*n, "amd_smbus.pm_base", 0, 0xFFFF, 4));
      }
    }
    if (auto* t = Table(root, "southbridge", "southbridge")) board.southbridge = LoadSouthbridge(*t);
    if (auto* t = Table(root, "plant", "plant")) LoadPlant(*t, board);
    CheckTogether(board);
    return board;
  }

 private:
  static std::string Join(const std::string& parent, std::string_view key) {
    return parent.empty() ? KeyText(key) : parent + "." + KeyText(key);
  }

  void Known(const toml::table& table, const std::string& path,
             std::initializer_list<std::string_view> keys) const {
    for (auto&& [key, node] : table) {
      bool known = false;
      for (std::string_view k : keys) known = known || key.str() == k;
      if (!known) Fail(Join(path, key.str()), "unknown key");
    }
  }

  const toml::table* Table(const toml::table& parent, std::string_view key, const std::string& path) const {
    const toml::node* n = parent.get(key);
    if (n == nullptr) return nullptr;
    if (!n->is_table()) Fail(path, "expected a table");
    return n->as_table();
  }

  uint64_t Integer(const toml::node& n, const std::string& path, int64_t min, int64_t max, int digits) const {
    if (!n.is_integer()) Fail(path, "expected an integer");
    const int64_t v = n.as_integer()->get();
    if (v < min || v > max) {
      Fail(path, "out of range (expected " + (digits > 0 ? Hex(min, digits) + "-" + Hex(max, digits)
                                                      : std::to_string(min) + " to " + std::to_string(max)) + ")");
    }
    return static_cast<uint64_t>(v);
  }

  double Number(const toml::node& n, const std::string& path, double min, double max) const {
    double v = 0;
    if (n.is_integer()) {
      v = static_cast<double>(n.as_integer()->get());
    } else if (n.is_floating_point()) {
      v = n.as_floating_point()->get();
    } else {
      Fail(path, "expected a number");
    }
    if (!(v >= min && v <= max)) {
      Fail(path, "out of range (expected " + Trim(min) + " to " + Trim(max) + ")");
    }
    return v;
  }

  static std::string Trim(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }

  std::string String(const toml::node& n, const std::string& path) const {
    if (!n.is_string()) Fail(path, "expected a string");
    return n.as_string()->get();
  }

  bool Bool(const toml::node& n, const std::string& path) const {
    if (!n.is_boolean()) Fail(path, "expected true or false");
    return n.as_boolean()->get();
  }

  void LoadMachine(const toml::table& t, BoardConfig& board) const {
    Known(t, "machine", {"platform_code", "cpu_signature"});
    if (auto* n = t.get("platform_code")) {
      board.platformCode = static_cast<int32_t>(static_cast<int64_t>(
          Integer(*n, "machine.platform_code", std::numeric_limits<int32_t>::min(),
                  std::numeric_limits<int32_t>::max(), 0)));
    }
    if (auto* n = t.get("cpu_signature")) {
      board.cpuSignature = static_cast<uint32_t>(Integer(*n, "machine.cpu_signature", 0, 0xFFFFFFFF, 8));
    }
  }

  void LoadPci(const toml::table& t, BoardConfig& board) const {
    Known(t, "pci", {"host_bridge", "config"});
    if (auto* n = t.get("host_bridge")) {
      board.hostBridge = static_cast<uint32_t>(Integer(*n, "pci.host_bridge", 0, 0xFFFFFFFF, 8));
    }
    const toml::table* config = Table(t, "config", "pci.config");
    if (config == nullptr) return;
    for (auto&& [key, node] : *config) {
      const std::string path = Join("pci.config", key.str());
      const auto address = ParsePciAddress(key.str());
      if (!address) Fail(path, "not a configuration address (expected \"bus:dev.fn:reg\")");
      board.pciConfig[*address] = static_cast<uint32_t>(Integer(node, path, 0, 0xFFFFFFFF, 8));
    }
  }

  std::optional<uint32_t> ParsePciAddress(std::string_view key) const {
    const size_t colon1 = key.find(':');
    const size_t dot = key.find('.', colon1 == std::string_view::npos ? 0 : colon1);
    const size_t colon2 = key.find(':', dot == std::string_view::npos ? 0 : dot);
    if (colon1 == std::string_view::npos || dot == std::string_view::npos ||
        colon2 == std::string_view::npos) {
      return std::nullopt;
    }
    const auto bus = ParseNumber(key.substr(0, colon1));
    const auto dev = ParseNumber(key.substr(colon1 + 1, dot - colon1 - 1));
    const auto fn = ParseNumber(key.substr(dot + 1, colon2 - dot - 1));
    const auto reg = ParseNumber(key.substr(colon2 + 1));
    if (!bus || !dev || !fn || !reg || *bus > 255 || *dev > 31 || *fn > 7 || *reg > 0xFC ||
        (*reg & 3) != 0) {
      return std::nullopt;
    }
    return PciKey(static_cast<uint32_t>(*bus), static_cast<uint32_t>(*dev),
                  static_cast<uint32_t>(*fn), static_cast<uint32_t>(*reg));
  }

  void LoadPorts(const toml::table& t, BoardConfig& board) const {
    for (auto&& [key, node] : t) {
      const std::string path = Join("ports", key.str());
      const auto port = ParseNumber(key.str());
      if (!port || *port > 0xFFFF) Fail(path, "not a port (expected 0x0000-0xFFFF)");
      if (*port >= 0xCF8 && *port <= 0xCFF) Fail(path, "taken by PCI configuration (0xCF8-0xCFF)");
      if (board.chip && !board.chip->onSmbus && *port >= 0x290 && *port <= 0x297) {
        Fail(path, "taken by the monitoring chip (0x290-0x297)");
      }
      board.ports[static_cast<uint16_t>(*port)] = static_cast<uint8_t>(Integer(node, path, 0, 0xFF, 2));
    }
  }

  std::string Identifier(const toml::node& n, const std::string& path) const {
    std::string text = String(n, path);
    if (text.size() > 16) Fail(path, "longer than 16 characters");
    for (char c : text) {
      if (c < 0x20 || c > 0x7E) Fail(path, "not printable ASCII");
    }
    return text;
  }

  BiosConfig LoadBios(const toml::table& t) const {
    Known(t, "bios", {"signature_at", "smi_port", "smi_code", "id_fece0", "id_ff4f0", "calls", "bytes"});
    BiosConfig bios;
    if (auto* n = t.get("signature_at")) {
      bios.signatureAt = static_cast<uint32_t>(
          Integer(*n, "bios.signature_at", kBiosStart, kBiosStart + kBiosSize - kSignatureLength, 5));
    }
    if (auto* n = t.get("smi_port")) bios.smiPort = static_cast<uint16_t>(Integer(*n, "bios.smi_port", 0, 0xFFFF, 4));
    if (auto* n = t.get("smi_code")) bios.smiCode = static_cast<uint8_t>(Integer(*n, "bios.smi_code", 0, 0xFF, 2));
    if (auto* n = t.get("id_fece0")) bios.idFece0 = Identifier(*n, "bios.id_fece0");
    if (auto* n = t.get("id_ff4f0")) bios.idFf4f0 = Identifier(*n, "bios.id_ff4f0");
    if (auto* bytes = Table(t, "bytes", "bios.bytes")) LoadBiosBytes(*bytes, bios);
    if (auto* calls = Table(t, "calls", "bios.calls")) bios.calls = LoadCalls(*calls);
    return bios;
  }

  void LoadBiosBytes(const toml::table& t, BiosConfig& bios) const {
    for (auto&& [key, node] : t) {
      const std::string path = Join("bios.bytes", key.str());
      const auto address = ParseNumber(key.str());
      if (!address || *address < kBiosStart || *address >= kBiosStart + kBiosSize) {
        Fail(path, "not an address in the BIOS area (expected 0xF0000-0xFFFFF)");
      }
      std::vector<uint8_t> bytes;
      if (node.is_string()) {
        const std::string& text = node.as_string()->get();
        bytes.assign(text.begin(), text.end());
      } else if (const toml::array* array = node.as_array()) {
        for (size_t i = 0; i < array->size(); ++i) {
          bytes.push_back(static_cast<uint8_t>(
              Integer(*array->get(i), path + "[" + std::to_string(i) + "]", 0, 0xFF, 2)));
        }
      } else {
        Fail(path, "expected a string or an array of byte values");
      }
      if (*address + bytes.size() > kBiosStart + kBiosSize) Fail(path, "runs past 0xFFFFF");
      bios.bytes[static_cast<uint32_t>(*address)] = std::move(bytes);
    }
  }

  std::vector<uint16_t> WordList(const toml::node& n, const std::string& path, size_t maxCount) const {
    const toml::array* array = n.as_array();
    if (array == nullptr) Fail(path, "expected an array");
    if (array->size() > maxCount) Fail(path, "more than " + std::to_string(maxCount) + " entries");
    std::vector<uint16_t> words;
    for (size_t i = 0; i < array->size(); ++i) {
      words.push_back(static_cast<uint16_t>(
          Integer(*array->get(i), path + "[" + std::to_string(i) + "]", 0, 0xFFFF, 0)));
    }
    return words;
  }

  BiosCallsConfig LoadCalls(const toml::table& t) const {
    Known(t, "bios.calls", {"query_ax", "query_bx", "query_cx", "temperatures", "fans", "voltages_mv", "case_open"});
    BiosCallsConfig calls;
    if (auto* n = t.get("query_ax")) calls.queryAx = static_cast<uint16_t>(Integer(*n, "bios.calls.query_ax", 0, 0xFFFF, 4));
    if (auto* n = t.get("query_bx")) calls.queryBx = static_cast<uint16_t>(Integer(*n, "bios.calls.query_bx", 0, 0xFFFF, 4));
    if (auto* n = t.get("query_cx")) calls.queryCx = static_cast<uint16_t>(Integer(*n, "bios.calls.query_cx", 0, 0xFFFF, 4));
    if (auto* n = t.get("temperatures")) calls.temperatures = WordList(*n, "bios.calls.temperatures", 3);
    if (auto* n = t.get("fans")) calls.fans = WordList(*n, "bios.calls.fans", 5);
    if (auto* n = t.get("case_open")) calls.caseOpen = Bool(*n, "bios.calls.case_open");
    if (auto* v = Table(t, "voltages_mv", "bios.calls.voltages_mv")) {
      for (auto&& [key, node] : *v) {
        const std::string path = Join("bios.calls.voltages_mv", key.str());
        const auto item = ParseNumber(key.str());
        if (!item || *item > 15) Fail(path, "not a voltage item (expected 0 to 15)");
        calls.voltagesMv[static_cast<uint8_t>(*item)] =
            static_cast<uint32_t>(Integer(node, path, 0, 65535999, 0));
      }
    }
    return calls;
  }

  void LoadSensors(const toml::table& t, const std::string& path, std::span<const SensorKey> keys,
                   SensorScript& script) const {
    script.nominal.assign(keys.size(), std::nullopt);
    for (auto&& [key, node] : t) {
      const std::string keyPath = Join(path, key.str());
      const int index = SensorIndex(keys, key.str());
      if (index < 0) Fail(keyPath, "unknown key");
      script.nominal[index] = SensorValue(node, keyPath, keys[index]);
    }
  }

  // A physical value in the input's range; a wired code such as a VID is a whole number.
  double SensorValue(const toml::node& n, const std::string& path, const SensorKey& key) const {
    if (key.kind == SensorKind::Code) {
      return static_cast<double>(Integer(n, path, static_cast<int64_t>(key.min), static_cast<int64_t>(key.max), 0));
    }
    return Number(n, path, key.min, key.max);
  }

  static int SensorIndex(std::span<const SensorKey> keys, std::string_view name) {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }

  void LoadDrift(const toml::table& t, const std::string& path, SensorDrift& drift) const {
    Known(t, path, {"voltage_mv", "temp_c", "fan_rpm", "period_s"});
    if (auto* n = t.get("voltage_mv")) drift.voltageMv = Number(*n, path + ".voltage_mv", 0, 1000);
    if (auto* n = t.get("temp_c")) drift.tempC = Number(*n, path + ".temp_c", 0, 50);
    if (auto* n = t.get("fan_rpm")) drift.fanRpm = Number(*n, path + ".fan_rpm", 0, 10000);
    if (auto* n = t.get("period_s")) drift.periodS = Number(*n, path + ".period_s", 0.1, 86400);
  }

  void LoadFaults(const toml::node& n, const std::string& path, std::span<const SensorKey> keys,
                  std::vector<SensorFault>& faults) const {
    const toml::array* array = n.as_array();
    if (array == nullptr) Fail(path, "expected an array of tables ([[" + path + "]])");
    for (size_t i = 0; i < array->size(); ++i) {
      const std::string itemPath = path + "[" + std::to_string(i) + "]";
      const toml::table* t = array->get(i)->as_table();
      if (t == nullptr) Fail(itemPath, "expected a table");
      Known(*t, itemPath, {"sensor", "at_s", "value", "for_s", "every_s"});
      SensorFault fault;
      const toml::node* sensor = t->get("sensor");
      if (sensor == nullptr) Fail(itemPath + ".sensor", "missing (which input the change applies to)");
      const std::string name = String(*sensor, itemPath + ".sensor");
      fault.sensor = SensorIndex(keys, name);
      if (fault.sensor < 0) Fail(itemPath + ".sensor", "not a sensor key: \"" + name + "\"");
      if (auto* v = t->get("at_s")) fault.atS = Number(*v, itemPath + ".at_s", 0, 1e9);
      if (auto* v = t->get("value")) {
        fault.value = SensorValue(*v, itemPath + ".value", keys[fault.sensor]);
      }
      if (auto* v = t->get("for_s")) fault.forS = Number(*v, itemPath + ".for_s", 0.001, 1e9);
      if (auto* v = t->get("every_s")) fault.everyS = Number(*v, itemPath + ".every_s", 0.001, 1e9);
      faults.push_back(fault);
    }
  }

  // "reg" (bank 0, or an unbanked register) or "bank:reg" for the banked 0x50-0x5F.
  RawRegister Register(std::string_view key, const toml::node& node, const std::string& path,
                       bool banked) const {
    RawRegister raw;
    const size_t colon = key.find(':');
    const auto reg = ParseNumber(colon == std::string_view::npos ? key : key.substr(colon + 1));
    std::optional<uint64_t> bank = 0;
    if (colon != std::string_view::npos) bank = ParseNumber(key.substr(0, colon));
    if (!reg || !bank) Fail(path, banked ? "not a register (expected \"reg\" or \"bank:reg\")"
                                         : "not a register (expected \"reg\")");
    if (*reg > 0xFF) Fail(path, "register above 0xFF");
    if (*reg > 0x7F) Fail(path, "register above 0x7F (the address pointer has seven bits)");
    if (colon != std::string_view::npos) {
      if (!banked) Fail(path, "this part has no register banks");
      if (*bank > 7) Fail(path, "bank above 7");
      if (*reg < 0x50 || *reg > 0x5F) Fail(path, "not a banked register (banks apply to 0x50-0x5F)");
    }
    raw.bank = static_cast<uint8_t>(*bank);
    raw.index = static_cast<uint8_t>(*reg);
    raw.value = static_cast<uint8_t>(Integer(node, path, 0, 0xFF, 2));
    return raw;
  }

  ChipConfig LoadChip(const toml::table& t) const {
    Known(t, "chip", {"model", "chip_id", "vendor_id", "bus", "case_open", "sensors", "registers", "drift", "faults", "pwm"});
    ChipConfig chip;
    if (auto* n = t.get("model")) {
      const std::string model = String(*n, "chip.model");
      if (model == "winbond") {
        chip.model = ChipModel::Winbond;
      } else if (model == "ite") {
        chip.model = ChipModel::Ite;
      } else {
        Fail("chip.model", "expected \"winbond\" or \"ite\", not \"" + model + "\"");
      }
    }
    const bool winbond = chip.model == ChipModel::Winbond;
    chip.vendorId = winbond ? 0x5CA3 : 0x90;
    if (auto* n = t.get("chip_id")) {
      if (!winbond) Fail("chip.chip_id", "only for model \"winbond\" (the ITE chip shows vendor_id at 0x58)");
      chip.chipId = static_cast<uint8_t>(Integer(*n, "chip.chip_id", 0, 0xFF, 2));
    }
    if (auto* n = t.get("vendor_id")) {
      chip.vendorId = static_cast<uint16_t>(Integer(*n, "chip.vendor_id", 0, winbond ? 0xFFFF : 0xFF, winbond ? 4 : 2));
    }
    if (auto* n = t.get("bus")) {
      const std::string bus = String(*n, "chip.bus");
      if (bus == "smbus") {
        chip.onSmbus = true;
      } else if (bus != "isa") {
        Fail("chip.bus", "expected \"isa\" or \"smbus\", not \"" + bus + "\"");
      }
    }
    if (auto* n = t.get("case_open")) chip.caseOpen = Bool(*n, "chip.case_open");
    if (auto* p = Table(t, "pwm", "chip.pwm")) LoadPwm(*p, chip);
    chip.sensors.nominal.assign(ChipSensorKeys().size(), std::nullopt);
    if (auto* s = Table(t, "sensors", "chip.sensors")) LoadSensors(*s, "chip.sensors", ChipSensorKeys(), chip.sensors);
    if (auto* d = Table(t, "drift", "chip.drift")) LoadDrift(*d, "chip.drift", chip.sensors.drift);
    if (auto* f = t.get("faults")) LoadFaults(*f, "chip.faults", ChipSensorKeys(), chip.sensors.faults);
    if (auto* r = Table(t, "registers", "chip.registers")) {
      for (auto&& [key, node] : *r) {
        chip.registers.push_back(Register(key.str(), node, Join("chip.registers", key.str()), winbond));
      }
    }
    return chip;
  }

  // [chip.pwm]: per output, from output 1, as the BIOS leaves it.
  const toml::array* PwmList(const toml::table& t, std::string_view key, int outputs) const {
    const toml::node* n = t.get(key);
    if (n == nullptr) return nullptr;
    const std::string path = "chip.pwm." + std::string(key);
    const toml::array* array = n->as_array();
    if (array == nullptr) Fail(path, "expected an array, one entry per output from output 1");
    if (array->size() > static_cast<size_t>(outputs)) {
      Fail(path, std::to_string(array->size()) + " entries, but the chip has " + std::to_string(outputs) +
                     (outputs == 1 ? " output" : " outputs"));
    }
    return array;
  }

  void LoadPwm(const toml::table& t, ChipConfig& chip) const {
    Known(t, "chip.pwm", {"duty", "mode", "sensor"});
    const int outputs = PwmOutputCount(chip);
    if (outputs == 0) Fail("chip.pwm", "this chip has no PWM outputs");
    chip.pwm.resize(static_cast<size_t>(outputs));
    if (const toml::array* duties = PwmList(t, "duty", outputs)) {
      for (size_t i = 0; i < duties->size(); ++i) {
        chip.pwm[i].duty = SmallInteger(*duties->get(i), "chip.pwm.duty[" + std::to_string(i) + "]", 0, plant::kDutyMax);
      }
    }
    const bool ite = chip.model == ChipModel::Ite;
    if (const toml::array* modes = PwmList(t, "mode", outputs)) {
      for (size_t i = 0; i < modes->size(); ++i) {
        const std::string path = "chip.pwm.mode[" + std::to_string(i) + "]";
        const std::string mode = String(*modes->get(i), path);
        if (mode == "manual") {
          chip.pwm[i].mode = PwmMode::Manual;
        } else if (mode == "auto" || mode == "full") {
          if (!ite) Fail(path, "the Winbond outputs are manual only, not \"" + mode + "\"");
          chip.pwm[i].mode = mode == "auto" ? PwmMode::Auto : PwmMode::Full;
        } else {
          Fail(path, "expected \"manual\", \"auto\" or \"full\", not \"" + mode + "\"");
        }
      }
    }
    if (const toml::array* sensors = PwmList(t, "sensor", outputs)) {
      if (!ite) Fail("chip.pwm.sensor", "only for model \"ite\" (the automatic mode's temperature sensor)");
      for (size_t i = 0; i < sensors->size(); ++i) {
        chip.pwm[i].sensor = SmallInteger(*sensors->get(i), "chip.pwm.sensor[" + std::to_string(i) + "]", 1, 3);
      }
    }
  }

  SouthbridgeConfig LoadSouthbridge(const toml::table& t) const {
    Known(t, "southbridge", {"io_base", "case_open", "sensors", "registers", "drift", "faults"});
    SouthbridgeConfig south;
    if (auto* n = t.get("io_base")) south.ioBase = static_cast<uint16_t>(Integer(*n, "southbridge.io_base", 0, 0xFFFF, 4));
    if (auto* n = t.get("case_open")) south.caseOpen = Bool(*n, "southbridge.case_open");
    south.sensors.nominal.assign(SouthSensorKeys().size(), std::nullopt);
    if (auto* s = Table(t, "sensors", "southbridge.sensors")) {
      LoadSensors(*s, "southbridge.sensors", SouthSensorKeys(), south.sensors);
    }
    if (auto* d = Table(t, "drift", "southbridge.drift")) LoadDrift(*d, "southbridge.drift", south.sensors.drift);
    if (auto* f = t.get("faults")) LoadFaults(*f, "southbridge.faults", SouthSensorKeys(), south.sensors.faults);
    if (auto* r = Table(t, "registers", "southbridge.registers")) {
      for (auto&& [key, node] : *r) {
        south.registers.push_back(Register(key.str(), node, Join("southbridge.registers", key.str()), false));
      }
    }
    return south;
  }

  // ---- [plant]: the fans the chip's outputs drive and the temperatures they cool ----

  const toml::array* ArrayOfTables(const toml::node& n, const std::string& path) const {
    const toml::array* array = n.as_array();
    if (array == nullptr) Fail(path, "expected an array of tables ([[" + path + "]])");
    for (size_t i = 0; i < array->size(); ++i) {
      if (!array->get(i)->is_table()) Fail(path + "[" + std::to_string(i) + "]", "expected a table");
    }
    return array;
  }

  int SmallInteger(const toml::node& n, const std::string& path, int min, int max) const {
    return static_cast<int>(static_cast<int64_t>(Integer(n, path, min, max, 0)));
  }

  void LoadPlant(const toml::table& t, BoardConfig& board) const {
    Known(t, "plant", {"ambient_c", "fan", "temp"});
    if (!board.chip) Fail("plant", "needs a [chip] whose outputs and sensors it acts on");
    ChipConfig& chip = *board.chip;
    plant::PlantConfig config;
    if (auto* n = t.get("ambient_c")) config.ambientC = Number(*n, "plant.ambient_c", -40, 80);
    if (auto* n = t.get("fan")) {
      const toml::array* fans = ArrayOfTables(*n, "plant.fan");
      for (size_t i = 0; i < fans->size(); ++i) {
        config.fans.push_back(LoadPlantFan(*fans->get(i)->as_table(), "plant.fan[" + std::to_string(i) + "]", chip, config));
      }
    }
    if (auto* n = t.get("temp")) {
      const toml::array* temps = ArrayOfTables(*n, "plant.temp");
      for (size_t i = 0; i < temps->size(); ++i) {
        config.temps.push_back(LoadPlantTemp(*temps->get(i)->as_table(), "plant.temp[" + std::to_string(i) + "]", chip, config));
      }
    }
    chip.plant = std::move(config);
  }

  // A fan input or temperature sensor the plant drives is no longer a fixed value of the board.
  void CheckNotFixed(const ChipConfig& chip, int sensor, const std::string& path, std::string_view what) const {
    if (chip.sensors.nominal[static_cast<size_t>(sensor)]) {
      Fail(path, std::string("chip.sensors.") + std::string(ChipSensorKeys()[static_cast<size_t>(sensor)].name) +
                     " is set too: the plant drives this " + std::string(what) + "; remove one of them");
    }
  }

  plant::FanConfig LoadPlantFan(const toml::table& t, const std::string& path, const ChipConfig& chip,
                              const plant::PlantConfig& config) const {
    Known(t, path, {"input", "output", "top_rpm", "start_duty", "stop_duty", "time_constant_s"});
    plant::FanConfig fan;
    const toml::node* input = t.get("input");
    if (input == nullptr) Fail(path + ".input", "missing (which fan input, 1 to 3, shows this fan)");
    fan.input = SmallInteger(*input, path + ".input", 1, 3);
    for (const plant::FanConfig& other : config.fans) {
      if (other.input == fan.input) Fail(path + ".input", "fan input " + std::to_string(fan.input) + " is already a plant fan");
    }
    CheckNotFixed(chip, kFan1 + fan.input - 1, path + ".input", "fan");
    if (auto* n = t.get("output")) {
      const int outputs = PwmOutputCount(chip);
      if (outputs == 0) Fail(path + ".output", "this chip has no PWM outputs");
      fan.output = SmallInteger(*n, path + ".output", 1, outputs);
    }
    const toml::node* top = t.get("top_rpm");
    if (top == nullptr) Fail(path + ".top_rpm", "missing (the fan's speed at full duty)");
    fan.topRpm = Number(*top, path + ".top_rpm", 1, 1350000);
    if (auto* n = t.get("start_duty")) fan.startDuty = SmallInteger(*n, path + ".start_duty", 0, plant::kDutyMax);
    fan.stopDuty = fan.startDuty;
    if (auto* n = t.get("stop_duty")) {
      fan.stopDuty = SmallInteger(*n, path + ".stop_duty", 0, plant::kDutyMax);
      if (fan.stopDuty > fan.startDuty) {
        Fail(path + ".stop_duty", "above start_duty (" + std::to_string(fan.startDuty) + "): a running fan must keep running where a stopped one starts");
      }
    }
    if (auto* n = t.get("time_constant_s")) fan.timeConstantS = Number(*n, path + ".time_constant_s", 0.01, 3600);
    return fan;
  }

  plant::TempConfig LoadPlantTemp(const toml::table& t, const std::string& path, const ChipConfig& chip,
                                const plant::PlantConfig& config) const {
    Known(t, path, {"sensor", "cooled_by", "heat_capacity_j_k", "passive_w_k", "airflow_w_k", "start_c", "load", "load_repeat_s"});
    plant::TempConfig temp;
    const toml::node* sensor = t.get("sensor");
    if (sensor == nullptr) Fail(path + ".sensor", "missing (which temperature sensor, 1 to 3, this is)");
    temp.sensor = SmallInteger(*sensor, path + ".sensor", 1, 3);
    for (const plant::TempConfig& other : config.temps) {
      if (other.sensor == temp.sensor) Fail(path + ".sensor", "temperature sensor " + std::to_string(temp.sensor) + " is already a plant temperature");
    }
    CheckNotFixed(chip, kTemp1 + temp.sensor - 1, path + ".sensor", "temperature");
    if (auto* n = t.get("cooled_by")) {
      const toml::array* fans = n->as_array();
      if (fans == nullptr) Fail(path + ".cooled_by", "expected an array of fan inputs");
      for (size_t i = 0; i < fans->size(); ++i) {
        const std::string item = path + ".cooled_by[" + std::to_string(i) + "]";
        const int input = SmallInteger(*fans->get(i), item, 1, 3);
        bool known = false;
        for (const plant::FanConfig& f : config.fans) known = known || f.input == input;
        if (!known) Fail(item, "fan input " + std::to_string(input) + " is not a plant fan (list it under [[plant.fan]] first)");
        temp.cooledBy.push_back(input);
      }
    }
    if (auto* n = t.get("heat_capacity_j_k")) temp.heatCapacityJK = Number(*n, path + ".heat_capacity_j_k", 0.1, 1e7);
    if (auto* n = t.get("passive_w_k")) temp.passiveWK = Number(*n, path + ".passive_w_k", 0.001, 1e4);
    if (auto* n = t.get("airflow_w_k")) temp.airflowWK = Number(*n, path + ".airflow_w_k", 0, 1e4);
    if (auto* n = t.get("start_c")) temp.startC = Number(*n, path + ".start_c", -128, 127);
    if (auto* n = t.get("load")) {
      const toml::array* steps = ArrayOfTables(*n, path + ".load");
      for (size_t i = 0; i < steps->size(); ++i) {
        const std::string item = path + ".load[" + std::to_string(i) + "]";
        const toml::table& st = *steps->get(i)->as_table();
        Known(st, item, {"at_s", "watts"});
        plant::LoadStep step;
        if (auto* v = st.get("at_s")) step.atS = Number(*v, item + ".at_s", 0, 1e9);
        if (!temp.load.empty() && !(step.atS > temp.load.back().atS)) {
          Fail(item + ".at_s", "not after the step before (" + Trim(temp.load.back().atS) + " s): steps go in time order");
        }
        const toml::node* watts = st.get("watts");
        if (watts == nullptr) Fail(item + ".watts", "missing (the heat put in from at_s on)");
        step.watts = Number(*watts, item + ".watts", 0, 100000);
        temp.load.push_back(step);
      }
    }
    if (auto* n = t.get("load_repeat_s")) {
      temp.repeatS = Number(*n, path + ".load_repeat_s", 0.001, 1e9);
      if (!temp.load.empty() && !(temp.repeatS > temp.load.back().atS)) {
        Fail(path + ".load_repeat_s", "not after the last load step (" + Trim(temp.load.back().atS) + " s)");
      }
    }
    return temp;
  }

  // Checks that need more than one key.
  void CheckTogether(const BoardConfig& board) const {
    if (board.chip && board.chip->onSmbus && !board.amdSmbusPmBase) {
      Fail("chip.bus", "\"smbus\" needs an [amd_smbus] host");
    }
  }

  std::string m_source;
};

}  // namespace

BoardConfig ParseBoard(std::string_view text, const std::string& sourceName) {
  toml::table root;
  try {
    root = toml::parse(text, std::string_view(sourceName));
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    throw BoardFileError{OneLine(sourceName + ": line " + std::to_string(where.line) + ", column " +
                                 std::to_string(where.column) + ": not TOML: " +
                                 std::string(e.description()))};
  }
  return Loader(sourceName).Load(root);
}

}  // namespace boardsim
