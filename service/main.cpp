// mbsensed: owns the sensor chip for every program of the machine. Clears its environment
// before anything reads it, listens, attaches the sensor library once, keeps only the ports the
// library uses, becomes its own user without any capability and serves the exports until
// SIGTERM or SIGINT; SIGHUP reloads what can change while it runs (the change group, the fan
// configuration).
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "attach.h"
#include "board_chip.h"
#include "fan_machine.h"
#include "fan_requests.h"
#include "fan_service.h"
#include "port_grant.h"
#include "pyxdrv.h"
#include "mbsense.h"
#include "options.h"
#include "policy.h"
#include "privileges.h"
#include "server.h"

namespace {

int g_wakePipe[2] = {-1, -1};
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_reload = 0;

void OnSignal(int sig) {
  const int saved = errno;
  if (sig == SIGHUP) {
    g_reload = 1;
  } else {
    g_stop = 1;
  }
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(g_wakePipe[1], &byte, 1);
  errno = saved;
}

bool InstallSignals(std::string* error) {
  if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return true;
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "mbsensed: %s\n", text.c_str());
  return 1;
}

// The group whose members may change the hardware, by name or number; none when it does not
// exist (then only root may). Looked up again on SIGHUP.
void SetChangeGroup(mbsensed::Policy& policy, const std::string& group) {
  policy.changeGroupName = group;
  policy.changeGroup.reset();
  gid_t gid = 0;
  const auto [end, ec] = std::from_chars(group.data(), group.data() + group.size(), gid);
  if (ec == std::errc() && end == group.data() + group.size()) {
    policy.changeGroup = gid;
  } else if (const struct group* entry = getgrnam(group.c_str())) {
    policy.changeGroup = entry->gr_gid;
  } else {
    std::fprintf(stderr, "mbsensed: group %s does not exist; only root may change the hardware\n",
                 group.c_str());
  }
}

std::string ChangeGroupText(const mbsensed::Policy& policy) {
  if (!policy.changeGroup) return "only root may change the hardware";
  return "root and group " + policy.changeGroupName + " (gid " +
         std::to_string(*policy.changeGroup) + ") may change the hardware";
}

// Root's rights end here: the right to be granted ports, root's user and every capability. The
// ports the library uses stay granted to this thread, the BIOS area stays mapped, the hardware
// lock stays held.
std::string GiveUpRoot(const mbsensed::Options& options, std::string* note) {
  int32_t platform = 0;
  S_Platform(&platform);
  mbsense::KeepOnlyPortsOfBoard(platform == 1);
  if (geteuid() == 0) {
    std::string error;
    const auto user = mbsensed::FindServiceUser(options.user, !options.userGiven, note, &error);
    if (!user) return error;
    if (std::string failed = mbsensed::DropBoundingSet(); !failed.empty()) return failed;
    if (std::string failed = mbsensed::BecomeUser(*user); !failed.empty()) return failed;
    *note += (note->empty() ? "" : "; ") + std::string("serving as ") + user->name + " (uid " +
             std::to_string(user->uid) + ")";
  }
  return mbsensed::DropAllCapabilities();
}

const char* RoadName(int32_t road) {
  switch (road) {
    case MBS_ROAD_ISA: return "the sensor chip on its port pair";
    case MBS_ROAD_SMBUS: return "the sensor chip behind the SMBus host";
    case MBS_ROAD_SOUTH: return "the southbridge's hardware monitor";
    case MBS_ROAD_BIOS: return "the BIOS's readings";
    default: return "no monitoring hardware";
  }
}

void LogLine(const std::string& line) { std::fprintf(stderr, "mbsensed: %s\n", line.c_str()); }

fans::FanServiceSettings FanSettings(const mbsensed::Options& options) {
  fans::FanServiceSettings settings;
  settings.paths = {options.fansConfig, options.fansCalibration};
  settings.statePath = options.fansState;
  return settings;
}

// The directories of the fan state and calibration files, made by the service while it is root
// and then handed to the user it serves as, who writes those files atomically (a temporary file
// and a rename in the directory). A directory that exists already is left as it is.
void PrepareFanDirectories(const mbsensed::Options& options) {
  if (geteuid() != 0) return;
  std::string note, error;
  const auto user = mbsensed::FindServiceUser(options.user, !options.userGiven, &note, &error);
  if (!user) return;
  for (const std::string* file : {&options.fansState, &options.fansCalibration}) {
    const std::string dir = file->substr(0, file->rfind('/'));
    if (dir.empty() || mkdir(dir.c_str(), 0755) != 0) continue;
    if (chown(dir.c_str(), user->uid, user->gid) != 0)
      LogLine("cannot hand " + dir + " to " + user->name + ": " + std::strerror(errno));
  }
}

// After the service was killed: every output the state file names gets its original mode and
// duty back. The systemd unit runs this after every stop; with no state file there is nothing to
// do. The board's chip is attached only when the file names one of its outputs.
int RestoreFans(const mbsensed::Options& options) {
  if (access(options.fansState.c_str(), F_OK) != 0) return 0;
  std::vector<fans::SavedOutput> saved;
  std::string error;
  std::ifstream in(options.fansState);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool board = false;
  if (fans::ParseState(text, &saved, &error))
    for (const fans::SavedOutput& s : saved) board = board || s.id.rfind(kernel::kBoardChipName, 0) == 0;
  if (board) mbsense::Attach();
  int status = 0;
  {
    mbsensed::FanMachine machine(options.board.empty() || options.kernel, board);
    const fans::RestoreReport report = fans::RestoreFromState(options.fansState, machine.catalog());
    for (const std::string& line : report.lines) LogLine(line);
    status = report.complete ? 0 : 1;
  }
  if (board) mbsense::Detach();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Nothing below may see the environment of whoever started the service.
  clearenv();

  const mbsensed::ParsedOptions parsed = mbsensed::ParseOptions(args);
  if (!parsed.options) return Fail(parsed.error + "\n" + mbsensed::Usage());
  const mbsensed::Options& options = *parsed.options;
  if (options.help) {
    std::fputs(mbsensed::Usage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("mbsensed, protocol version %u\n", mbsense::wire::kVersion);
    return 0;
  }
  if (!options.board.empty()) {
    setenv("PYXDRV_SIM", options.board.c_str(), 1);
    if (!options.trace.empty()) setenv("PYXDRV_SIM_TRACE", options.trace.c_str(), 1);
    if (options.virtualClock) setenv("PYXDRV_SIM_CLOCK", "virtual", 1);
  }

  if (options.restoreFans) return RestoreFans(options);

  std::string error;
  if (!InstallSignals(&error)) return Fail(error);
  mbsensed::Policy policy;
  SetChangeGroup(policy, options.changeGroup);

  // Listening first: a second service must not attach (and reset fan limits) beside the first.
  const int listenFd = mbsensed::ListenAt(options.socketPath, &error);
  if (listenFd < 0) return Fail(error);
  struct stat bound {};
  lstat(options.socketPath.c_str(), &bound);

  mbsense::Attach();
  int32_t road = MBS_ROAD_NONE, base = 0, signature = 0;
  MBS_Get_AccessRoad(&road, &base);
  W_IsQXR(&signature);
  policy.chipPorts = mbsensed::ChipPortWindow(road, base);
  policy.biosReadings = signature != 0;

  // The fan controller gives back what a killed predecessor left, loads its configuration and
  // opens its outputs while the service still has every right it starts with; its directories
  // become the service user's, and it starts ticking once the service is that user.
  std::unique_ptr<mbsensed::FanMachine> fanMachine;
  std::unique_ptr<fans::FanService> fanService;
  fans::BootClock fanClock;
  if (!options.noFans) {
    fanMachine = std::make_unique<mbsensed::FanMachine>(options.board.empty() || options.kernel);
    LogLine("fan control: " + fanMachine->Description());
    fanService = std::make_unique<fans::FanService>(FanSettings(options), fanMachine->catalog(),
                                                    fanMachine->temperatures(), fanClock, LogLine);
    fanService->Prepare();
    PrepareFanDirectories(options);
  }

  std::string note;
  if (const std::string failed = GiveUpRoot(options, &note); !failed.empty()) {
    fanService.reset();
    unlink(options.socketPath.c_str());
    mbsense::Detach();
    return Fail("cannot give up root's rights (" + failed + "); not serving");
  }
  if (!note.empty()) std::fprintf(stderr, "mbsensed: %s\n", note.c_str());
  std::fprintf(stderr, "mbsensed: serving %s on %s\n", RoadName(road), options.socketPath.c_str());

  {
    const std::string group = options.changeGroup;
    fans::FanService* fans = fanService.get();
    mbsensed::Server server(listenFd, policy, mbsensed::RunInProcess,
                            [group, fans](mbsensed::Policy& served) {
                              SetChangeGroup(served, group);
                              std::string text = "reloaded on SIGHUP: " + ChangeGroupText(served);
                              // The fan configuration too; one that does not validate changes
                              // nothing, and the running one stays.
                              if (fans) text += "; fans: " + fans->Reload().text;
                              return text;
                            });
    mbsensed::SignalState signals;
    signals.wakeFd = g_wakePipe[0];
    signals.stopRequested = [] { return g_stop != 0; };
    signals.takeReload = [] {
      if (g_reload == 0) return false;
      g_reload = 0;
      return true;
    };
    server.SetExtraRequests(mbsensed::FanRequests(fanService.get(), policy));
    if (fanService) fanService->StartTicking();
    server.Run(signals);
  }
  // Every output back as it was found, before the library lets go of the chip.
  fanService.reset();
  fanMachine.reset();
  close(listenFd);
  // Only the socket this service made: a successor may already have replaced it. Serving as its
  // own user, the service may not remove it from a directory of root's; the unit's runtime
  // directory goes with the service, and a later start replaces a stale socket.
  struct stat now {};
  if (lstat(options.socketPath.c_str(), &now) == 0 && now.st_ino == bound.st_ino &&
      now.st_dev == bound.st_dev && unlink(options.socketPath.c_str()) != 0) {
    std::fprintf(stderr, "mbsensed: socket %s left in place: %s\n", options.socketPath.c_str(),
                 std::strerror(errno));
  }
  mbsense::Detach();
  std::fprintf(stderr, "mbsensed: stopped\n");
  return 0;
}
