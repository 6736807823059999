// What a program started with raised rights keeps of its environment, and giving the rights up.
// Each case runs in a child process, since it changes the process's environment or identity.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "raised_rights.h"

extern char** environ;

namespace {

// Runs `body` in a child; the child's exit code: 0 when body returned true.
int InChild(const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body() ? 0 : 1);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct EnvCase {
  const char* name;
  const char* value;
  bool kept;
};

TEST(RaisedRights, KeepsOnlyTheDisplayAndLocaleVariables) {
  const EnvCase cases[] = {
      {"DISPLAY", ":0", true},
      {"XAUTHORITY", "/home/u/.Xauthority", true},
      {"LC_ALL", "de_DE.UTF-8", true},
      {"LANG", "C.UTF-8", true},
      {"HOME", "/home/u", true},
      {"QT_QPA_PLATFORM", "offscreen", true},
      {"QT_QPA_PLATFORM", "xcb", true},
      // Plugin paths, and names of plugins or modules that would be loaded into the process.
      {"QT_QPA_PLATFORM", "vnc", false},
      {"QT_QPA_PLATFORM", "xcb:display=:1", false},
      {"QT_PLUGIN_PATH", "/tmp/x", false},
      {"QT_QPA_PLATFORM_PLUGIN_PATH", "/tmp/x", false},
      {"QT_STYLE_OVERRIDE", "evil", false},
      {"QT_QPA_PLATFORMTHEME", "gtk3", false},
      {"QT_QPA_GENERIC_PLUGINS", "evdevtouch", false},
      {"QT_IM_MODULE", "evil", false},
      {"QT_LOGGING_CONF", "/etc/shadow", false},
      {"QML2_IMPORT_PATH", "/tmp/x", false},
      {"XDG_CONFIG_HOME", "/tmp/x", false},
      {"XDG_RUNTIME_DIR", "/tmp/x", false},
      {"XDG_CURRENT_DESKTOP", "KDE", false},
      {"DESKTOP_SESSION", "gnome", false},
      {"GTK_MODULES", "evil", false},
      {"FONTCONFIG_FILE", "/tmp/fonts.conf", false},
      {"PYXDRV_SIM", "/tmp/board.toml", false},
      {"MBSENSED_SOCKET", "/tmp/s", false},
      {"PATH", "/tmp/bin", false},
      {"LD_PRELOAD", "/tmp/x.so", false},
  };
  for (const EnvCase& c : cases) {
    EXPECT_EQ(sys::KeptWithRaisedRights(c.name, c.value), c.kept) << c.name << "=" << c.value;
  }
}

TEST(RaisedRights, TheEnvironmentIsClearedDownToTheKeptVariables) {
  EXPECT_EQ(InChild([] {
              clearenv();
              setenv("DISPLAY", ":1", 1);
              setenv("LC_TIME", "C", 1);
              setenv("QT_PLUGIN_PATH", "/tmp/planted", 1);
              setenv("QT_STYLE_OVERRIDE", "planted", 1);
              setenv("XDG_DATA_DIRS", "/tmp/planted", 1);
              setenv("PATH", "/tmp/planted", 1);
              putenv(const_cast<char*>("NOEQUALS"));  // glibc stores it; it has no value
              sys::KeepOnlyTrustedEnvironment();
              std::set<std::string> left;
              for (char** e = environ; e != nullptr && *e != nullptr; ++e) left.insert(*e);
              const std::set<std::string> expected{"DISPLAY=:1", "LC_TIME=C",
                                                   "PATH=/usr/local/bin:/usr/bin:/bin"};
              if (left != expected) {
                for (const std::string& entry : left) std::fprintf(stderr, "left: %s\n", entry.c_str());
                return false;
              }
              return true;
            }),
            0);
}

// The identities a program with raised rights starts with, made by root in the child: a
// set-user-ID root program run by nobody, a set-group-ID one, and one given a file capability.
struct IdentityCase {
  const char* name;
  bool (*become)();
};

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

const IdentityCase kIdentities[] = {
    {"SetUserIdRoot", [] { return setresgid(kNoGroup, kNoGroup, kNoGroup) == 0 &&
                                  setresuid(kNobody, 0, 0) == 0; }},
    {"SetGroupIdRoot", [] { return setresgid(kNoGroup, 0, 0) == 0 &&
                                   setresuid(kNobody, kNobody, kNobody) == 0; }},
    {"FileCapability", [] {
       if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return false;
       if (setresgid(kNoGroup, kNoGroup, kNoGroup) != 0) return false;
       if (setresuid(kNobody, kNobody, kNobody) != 0) return false;
       cap_t caps = cap_init();
       const cap_value_t rawio[] = {CAP_SYS_RAWIO};
       cap_set_flag(caps, CAP_PERMITTED, 1, rawio, CAP_SET);
       cap_set_flag(caps, CAP_EFFECTIVE, 1, rawio, CAP_SET);
       const bool set = cap_set_proc(caps) == 0;
       cap_free(caps);
       return set;
     }},
};

class DropRights : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(DropRights, LeavesTheRealUserAloneWithoutCapabilitiesAndUndumpable) {
  if (geteuid() != 0) GTEST_SKIP() << "taking on another identity needs root";
  const IdentityCase& c = GetParam();
  EXPECT_EQ(InChild([&c] {
              if (setgroups(0, nullptr) != 0 || !c.become()) return false;
              if (sys::RightsLeft().empty()) return false;  // the case holds raised rights
              const std::string problem = sys::DropRaisedRights();
              if (!problem.empty()) {
                std::fprintf(stderr, "%s\n", problem.c_str());
                return false;
              }
              uid_t r, e, s;
              gid_t rg, eg, sg;
              getresuid(&r, &e, &s);
              getresgid(&rg, &eg, &sg);
              return r == kNobody && e == kNobody && s == kNobody && rg == kNoGroup &&
                     eg == kNoGroup && sg == kNoGroup && sys::RightsLeft().empty() &&
                     prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 &&
                     prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1 &&
                     setresuid(0, 0, 0) != 0;  // and there is no way back
            }),
            0);
}

INSTANTIATE_TEST_SUITE_P(All, DropRights, ::testing::ValuesIn(kIdentities),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
