#include "fans.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "command_line.h"
#include "fan_client.h"
#include "fan_config.h"
#include "sensors_format.h"

namespace mbsensors {
namespace {

constexpr int kExitOk = 0, kExitNoHardware = 1, kExitUsage = 2, kExitFailure = 3, kExitNotTaken = 4;
constexpr int kAnswerPatienceMs = 5000;

volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else out += static_cast<char>(c);
  }
  return out + "\"";
}

std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string Pct(const std::optional<double>& v) {
  if (!v) return "-";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.0f%%", *v);
  return buf;
}

int ExitFor(fans::wire::Status status) {
  switch (status) {
    case fans::wire::Status::Done: return kExitOk;
    case fans::wire::Status::Refused: return kExitNotTaken;
    case fans::wire::Status::NotRunning:
    case fans::wire::Status::VersionNotServed:
    case fans::wire::Status::KindNotServed: return kExitNoHardware;
    default: return kExitFailure;
  }
}

// One request; prints the answer's line (on standard error unless done) and gives the exit status.
int Ask(const fans::wire::Request& request, fans::wire::Answer* answerOut = nullptr) {
  std::string error;
  const std::optional<fans::wire::Answer> answer = AskFanService(FanServiceSocket(), request, &error);
  if (!answer) {
    std::fprintf(stderr, "mbsensors: %s\n", error.c_str());
    return kExitNoHardware;
  }
  if (answerOut) *answerOut = *answer;
  if (answer->status != fans::wire::Status::Done || !answerOut) {
    std::string text = answer->text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::FILE* to = answer->status == fans::wire::Status::Done ? stdout : stderr;
    std::fprintf(to, "%s%s\n", to == stderr ? "mbsensors: " : "", text.c_str());
  }
  return ExitFor(answer->status);
}

bool List(fans::wire::ListDocument* list, int* status) {
  fans::wire::Answer answer;
  *status = Ask({fans::wire::Kind::List, {}}, &answer);
  if (*status != kExitOk) return false;
  std::string error;
  if (!fans::wire::ParseList(answer.text, list, &error)) {
    std::fprintf(stderr, "mbsensors: the service's list cannot be read: %s\n", error.c_str());
    *status = kExitFailure;
    return false;
  }
  return true;
}

const fans::FanStatus* Find(const fans::wire::ListDocument& list, const std::string& id) {
  for (const fans::FanStatus& s : list.outputs)
    if (s.output == id || (!s.fan.empty() && s.fan == id)) return &s;
  return nullptr;
}

bool Finished(const std::string& calibration) {
  return calibration.rfind("done", 0) == 0 || calibration.rfind("aborted", 0) == 0;
}

// Starts a calibration and follows it on the terminal until it ends; Ctrl-C aborts it, and the
// service gives the fan back.
int Calibrate(const std::string& id) {
  fans::wire::Answer started;
  int status = Ask({fans::wire::Kind::Calibrate, {id}}, &started);
  if (status != kExitOk) return status;
  std::printf("%s (Ctrl-C aborts and gives the fan back)\n", started.text.c_str());
  std::fflush(stdout);
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::string last;
  for (;;) {
    if (gInterrupted) {
      fans::wire::Answer aborted;
      Ask({fans::wire::Kind::Abort, {id}}, &aborted);
      std::printf("%s\n", aborted.text.c_str());
      return kExitFailure;
    }
    fans::wire::ListDocument list;
    if (!List(&list, &status)) return status;
    const fans::FanStatus* fan = Find(list, id);
    if (!fan) {
      std::fprintf(stderr, "mbsensors: %s is no longer listed\n", id.c_str());
      return kExitFailure;
    }
    if (fan->calibration != last) {
      last = fan->calibration;
      std::printf("%s: %s\n", fan->output.c_str(), last.c_str());
      std::fflush(stdout);
    }
    if (Finished(last)) {
      fans::Calibration c;
      if (std::sscanf(last.c_str(), "done: start %lf%%, stop %lf%%, top %lf%% (%d RPM)", &c.start, &c.stop, &c.top,
                      &c.topRpm) == 4) {
        // The measured values as the calibration file keeps them, for fans.toml if wanted.
        std::printf("\n%s", fans::FormatCalibration(fan->output, c).c_str());
        return kExitOk;
      }
      return kExitFailure;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

}  // namespace

std::string FanServiceSocket() { return fans::wire::FanControlSocket(); }

std::optional<fans::wire::Answer> AskFanService(const std::string& socketPath, const fans::wire::Request& request,
                                                std::string* error) {
  fans::wire::Exchange exchange = fans::wire::AskFanControl(socketPath, request, kAnswerPatienceMs);
  if (!exchange.connected) *error = exchange.error + "; fan control runs in mbsensed";
  else if (!exchange.answer) *error = exchange.error + " (a service without fan control?)";
  return exchange.answer;
}

std::unique_ptr<FansCommand> AddFansCommand(CLI::App& app) {
  auto c = std::make_unique<FansCommand>();
  c->fans = app.add_subcommand("fans", "the fan outputs and their control (through mbsensed)");
  c->fans->add_flag("--json", c->json, "one JSON document (schema mbsensors-fans/1)");
  c->set = c->fans->add_subcommand("set", "set one fan's control until the next profile or reload");
  c->set->add_option("ID", c->setId, "the fan's name or its output's id")->required();
  auto* duty = c->set->add_option("--duty", c->duty, "a fixed duty, 0% to 100%")->type_name("PERCENT");
  auto* curve = c->set->add_option("--curve", c->curve, "a curve of fans.toml")->type_name("NAME");
  auto* firmware = c->set->add_flag("--firmware", c->firmware, "give the output back to the firmware");
  duty->excludes(curve)->excludes(firmware);
  curve->excludes(firmware);
  c->profile = c->fans->add_subcommand("profile", "switch every fan to a profile of fans.toml");
  c->profile->add_option("NAME", c->profileName, "the profile")->required();
  c->reload = c->fans->add_subcommand("reload", "read fans.toml again (a mistake changes nothing)");
  c->calibrate = c->fans->add_subcommand("calibrate", "measure a fan's start, stop and top duty");
  c->calibrate->add_option("ID", c->calibrateId, "the fan's name or its output's id")->required();
  c->fans->require_subcommand(0, 1);
  return c;
}

int RunFans(const FansCommand& c) {
  using fans::wire::Kind;
  if (c.set->parsed()) {
    std::string control = c.firmware ? "firmware" : !c.curve.empty() ? c.curve : c.duty;
    if (control.empty()) {
      std::fprintf(stderr, "mbsensors: fans set %s needs --duty PERCENT, --curve NAME or --firmware\n", c.setId.c_str());
      return kExitUsage;
    }
    fans::Control parsed;
    std::string error;
    if (!fans::ParseControl(control, &parsed, &error) || (!c.duty.empty() && parsed.kind != fans::ControlKind::Fixed) ||
        (!c.curve.empty() && parsed.kind != fans::ControlKind::Curve)) {
      std::fprintf(stderr, "mbsensors: %s\n", error.empty() ? ("not a " + std::string(c.duty.empty() ? "curve's name" : "duty") + ": " + control).c_str() : error.c_str());
      return kExitUsage;
    }
    return Ask({Kind::Set, {c.setId, control}});
  }
  if (c.profile->parsed()) return Ask({Kind::Profile, {c.profileName}});
  if (c.reload->parsed()) return Ask({Kind::Reload, {}});
  if (c.calibrate->parsed()) return Calibrate(c.calibrateId);
  fans::wire::ListDocument list;
  int status = kExitOk;
  if (!List(&list, &status)) return status;
  std::fputs((c.json ? FormatFansJson(list) : FormatFansTable(list)).c_str(), stdout);
  return kExitOk;
}

std::string FormatFansTable(const fans::wire::ListDocument& list) {
  if (list.outputs.empty())
    return "no fan outputs (docs/fans.md: when a board has no outputs)\n";
  struct Row {
    std::vector<std::string> cells;
    std::string note;
  };
  std::vector<Row> rows;
  rows.push_back({{"OUTPUT", "FAN", "STATE", "MODE", "DUTY", "TARGET", "RPM", "CONTROL", "TEMPERATURE"}, {}});
  for (const fans::FanStatus& s : list.outputs) {
    Row r;
    std::string temp = "-";
    if (!s.sensor.empty()) {
      char buf[32];
      if (s.celsius) std::snprintf(buf, sizeof buf, " %.1f °C", *s.celsius);
      temp = s.sensor + (s.celsius ? buf : " ?");
    }
    r.cells = {s.output, s.fan.empty() ? "-" : s.fan, fans::PhaseName(s.phase), s.mode.empty() ? "?" : s.mode,
               Pct(s.duty), Pct(s.target), s.rpm ? std::to_string(*s.rpm) : "-", s.control, temp};
    if (s.failsafe) r.note += "  FAIL-SAFE: " + s.failsafeReason + "\n";
    if (s.stalled) r.note += "  STALLED: driven at full duty\n";
    if (s.reasserts > 0) r.note += "  mode taken back " + std::to_string(s.reasserts) + " times\n";
    if (!s.calibration.empty()) r.note += "  calibration: " + s.calibration + "\n";
    if (!s.error.empty() && !s.failsafe) r.note += "  error: " + s.error + "\n";
    rows.push_back(std::move(r));
  }
  std::vector<size_t> width(rows[0].cells.size(), 0);
  for (const Row& r : rows)
    for (size_t i = 0; i < r.cells.size(); ++i) {
      // Degrees take two bytes and one column.
      size_t w = r.cells[i].size() - (r.cells[i].find("°") != std::string::npos ? 1 : 0);
      width[i] = std::max(width[i], w);
    }
  std::string out;
  if (!list.profile.empty()) out += "profile: " + list.profile + "\n";
  for (const Row& r : rows) {
    std::string line;
    for (size_t i = 0; i < r.cells.size(); ++i) {
      const bool right = i >= 4 && i <= 6;
      size_t w = r.cells[i].size() - (r.cells[i].find("°") != std::string::npos ? 1 : 0);
      const std::string pad(width[i] - w, ' ');
      line += (i ? "  " : "") + (right ? pad + r.cells[i] : r.cells[i] + (i + 1 < r.cells.size() ? pad : ""));
    }
    out += line + "\n" + r.note;
  }
  return out;
}

std::string FormatFansJson(const fans::wire::ListDocument& list) {
  std::string out = "{\"schema\": \"mbsensors-fans/1\", \"profile\": " +
                    (list.profile.empty() ? std::string("null") : Json(list.profile)) + ", \"profiles\": [";
  for (size_t i = 0; i < list.profiles.size(); ++i) out += (i ? ", " : "") + Json(list.profiles[i]);
  out += "], \"outputs\": [";
  auto opt = [](const std::optional<double>& v) { return v ? Num(*v) : std::string("null"); };
  for (size_t i = 0; i < list.outputs.size(); ++i) {
    const fans::FanStatus& s = list.outputs[i];
    out += i ? ",\n  " : "\n  ";
    out += "{\"id\": " + Json(s.output) + ", \"fan\": " + (s.fan.empty() ? "null" : Json(s.fan)) +
           ", \"state\": " + Json(fans::PhaseName(s.phase)) + ", \"mode\": " + Json(s.mode) +
           ", \"mode_raw\": " + std::to_string(s.modeRaw) + ", \"duty_percent\": " + opt(s.duty) +
           ", \"target_percent\": " + opt(s.target) + ", \"rpm\": " + (s.rpm ? std::to_string(*s.rpm) : "null") +
           ", \"control\": " + Json(s.control) + ", \"sensor\": " + (s.sensor.empty() ? "null" : Json(s.sensor)) +
           ", \"celsius\": " + opt(s.celsius) + ", \"failsafe\": " + (s.failsafe ? "true" : "false") +
           ", \"failsafe_reason\": " + (s.failsafeReason.empty() ? "null" : Json(s.failsafeReason)) +
           ", \"stalled\": " + (s.stalled ? "true" : "false") + ", \"reasserts\": " + std::to_string(s.reasserts) +
           ", \"calibration\": " + (s.calibration.empty() ? "null" : Json(s.calibration)) +
           ", \"error\": " + (s.error.empty() ? "null" : Json(s.error)) + "}";
  }
  out += list.outputs.empty() ? "]}\n" : "\n]}\n";
  return out;
}

std::string FormatFanMetrics(const fans::wire::ListDocument& list) {
  using mbsensors::MetricSet;
  MetricSet set;
  for (const fans::FanStatus& s : list.outputs) {
    const std::string l = MetricSet::Label("output", s.output) + "," + MetricSet::Label("fan", s.fan);
    set.Add("mbsensors_fan_output_info", "A fan output: its state, mode and control.", "gauge",
            l + "," + MetricSet::Label("state", fans::PhaseName(s.phase)) + "," + MetricSet::Label("mode", s.mode) +
                "," + MetricSet::Label("control", s.control),
            1);
  }
  auto add = [&](const char* name, const char* help, const char* type, auto value) {
    for (const fans::FanStatus& s : list.outputs) {
      const std::optional<double> v = value(s);
      if (v) set.Add(name, help, type, MetricSet::Label("output", s.output) + "," + MetricSet::Label("fan", s.fan), *v);
    }
  };
  using S = fans::FanStatus;
  add("mbsensors_fan_output_duty_ratio", "The duty the output drives, 0 to 1.", "gauge",
      [](const S& s) { return s.duty ? std::optional<double>(*s.duty / 100) : std::nullopt; });
  add("mbsensors_fan_output_target_ratio", "The duty the fan's control asks for, 0 to 1.", "gauge",
      [](const S& s) { return s.target ? std::optional<double>(*s.target / 100) : std::nullopt; });
  add("mbsensors_fan_output_mode", "The output's mode as its driver numbers it (pwmN_enable: 1 manual).", "gauge",
      [](const S& s) { return std::optional<double>(s.modeRaw); });
  add("mbsensors_fan_output_controlled", "1 while the fan controller drives the output.", "gauge",
      [](const S& s) { return std::optional<double>(s.phase == fans::Phase::Controlled ? 1 : 0); });
  add("mbsensors_fan_output_failsafe", "1 while the output is at its fail-safe duty.", "gauge",
      [](const S& s) { return std::optional<double>(s.failsafe ? 1 : 0); });
  add("mbsensors_fan_output_stalled", "1 while the fan is stalled (driven, 0 RPM) and held at full duty.", "gauge",
      [](const S& s) { return std::optional<double>(s.stalled ? 1 : 0); });
  add("mbsensors_fan_output_reasserts_total", "Times someone else changed the output's mode and it was taken back.",
      "counter", [](const S& s) { return std::optional<double>(s.reasserts); });
  return set.Text();
}

std::string FanMetricsFromService() {
  std::string error;
  const std::optional<fans::wire::Answer> answer = AskFanService(FanServiceSocket(), {fans::wire::Kind::List, {}}, &error);
  if (!answer || answer->status != fans::wire::Status::Done) return {};
  fans::wire::ListDocument list;
  if (!fans::wire::ParseList(answer->text, &list, &error)) return {};
  return FormatFanMetrics(list);
}

bool SimulatedBoard(const Options& opt) {
  const char* sim = ::secure_getenv("PYXDRV_SIM");
  return !opt.board.empty() || (sim && *sim);
}

std::string WithFanMetrics(bool simulated, std::string text) {
  if (simulated) return text;
  const std::string fans = FanMetricsFromService();
  constexpr const char* kEof = "# EOF\n";
  if (text.size() >= 6 && text.compare(text.size() - 6, 6, kEof) == 0) text.insert(text.size() - 6, fans);
  else text += fans;
  return text;
}

}  // namespace mbsensors
