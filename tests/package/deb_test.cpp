// The Debian package: cpack builds it from a build directory for /usr, lintian accepts it, it
// holds what desktops and shells look for, its programs carry no run path, and its dependencies
// come from dpkg-shlibdeps. A build directory for another prefix is refused with what to do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using pkgtest::RunTool;
using pkgtest::ToolRun;


const std::string kBuildDir = MBS_BUILD_DIR;
const bool kBuiltForUsr = std::string(MBS_INSTALL_PREFIX) == "/usr";

// Tags lintian reports that this package keeps, each for a reason (none at present), and the
// informational tags of what Debian's tools would have done (hardening, stripping, units'
// documentation) that must not come back.
const std::set<std::string> kAcceptedWarnings = {};
const std::set<std::string> kRefusedInfoTags = {
    "hardening-no-fortify-functions", "hardening-no-bindnow", "hardening-no-relro",
    "binary-has-unneeded-section", "systemd-service-file-missing-documentation-key",
    "shared-library-lacks-version", "no-symbols-control-file"};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "pkgtest.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

// Builds the programs for /usr in a build directory beside this one (this one, when it is for
// /usr already) and packs them into `outDir`; the package's path, or "" with a failure.
std::string BuildPackage(const std::string& outDir) {
  std::string packageBuild = kBuildDir;
  if (!kBuiltForUsr) {
    packageBuild = kBuildDir + "/package-deb";
    ToolRun configure = RunTool({MBS_CMAKE, "-S", MBS_SOURCE_DIR, "-B", packageBuild, "-G",
                             "Unix Makefiles", "-DCMAKE_INSTALL_PREFIX=/usr",
                             "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DMBS_BUILD_TESTS=OFF",
                             "-DMBS_BUILD_BENCH=OFF"});
    if (configure.status != 0) {
      ADD_FAILURE() << "configure failed:\n" << configure.output;
      return {};
    }
    ToolRun build = RunTool({MBS_CMAKE, "--build", packageBuild, "-j6"});
    if (build.status != 0) {
      ADD_FAILURE() << "build failed:\n" << build.output;
      return {};
    }
  }
  ToolRun pack = RunTool({MBS_CPACK, "-G", "DEB", "-B", outDir}, {}, packageBuild);
  if (pack.status != 0) {
    ADD_FAILURE() << "cpack failed:\n" << pack.output;
    return {};
  }
  for (const auto& entry : fs::directory_iterator(outDir)) {
    if (entry.path().extension() == ".deb") return entry.path().string();
  }
  ADD_FAILURE() << "cpack made no .deb:\n" << pack.output;
  return {};
}



TEST(DebianPackage, IsAcceptedByLintianAndHoldsWhatTheSystemLooksFor) {
  for (const char* tool : {"dpkg-shlibdeps", "dpkg-deb", "lintian", "readelf"}) {
    REQUIRE_TOOL(tool);
  }
  // One package build at a time in the shared build directory, also across test processes.
  int lock = ::open((kBuildDir + "/package-deb.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  TempDir out;
  const std::string deb = BuildPackage(out.path());
  ::close(lock);
  ASSERT_FALSE(deb.empty());
  {
    SCOPED_TRACE("debug symbols");
    std::string ddeb;
    for (const auto& entry : fs::directory_iterator(out.path()))
      if (entry.path().extension() == ".ddeb") ddeb = entry.path().string();
    ASSERT_FALSE(ddeb.empty()) << "no vardmon-dbgsym .ddeb beside the package";
    EXPECT_NE(ddeb.find("vardmon-dbgsym_"), std::string::npos) << ddeb;
    ToolRun symbols = RunTool({"dpkg-deb", "--contents", ddeb});
    EXPECT_NE(symbols.output.find("./usr/lib/debug/.build-id/"), std::string::npos)
        << symbols.output;
  }

  {
    SCOPED_TRACE("lintian");
    ToolRun lintian = RunTool({"lintian", "--no-tag-display-limit", "--info", deb});
    EXPECT_TRUE(pkgtest::LinesStartingWith(lintian.output, "E:").empty()) << lintian.output;
    for (const auto& line : pkgtest::LinesStartingWith(lintian.output, "W:")) {
      // "W: vardmon: tag-name details"
      std::istringstream words(line);
      std::string severity, package, tag;
      words >> severity >> package >> tag;
      EXPECT_TRUE(kAcceptedWarnings.count(tag)) << line;
    }
    for (const auto& line : pkgtest::LinesStartingWith(lintian.output, "I:")) {
      std::istringstream words(line);
      std::string severity, package, tag;
      words >> severity >> package >> tag;
      EXPECT_FALSE(kRefusedInfoTags.count(tag)) << line;
    }
    EXPECT_EQ(lintian.status, 0) << lintian.output;
  }

  ToolRun listing = RunTool({"dpkg-deb", "--contents", deb});
  ASSERT_EQ(listing.status, 0) << listing.output;
  {
    SCOPED_TRACE("files");
    std::vector<std::string> expected = {
        "./usr/bin/vardmon",
        "./usr/bin/mbsensors",
        "./usr/include/mbsense.h",
        "./usr/share/applications/" MBS_APP_ID ".desktop",
        "./usr/share/metainfo/" MBS_APP_ID ".metainfo.xml",
        "./usr/share/icons/hicolor/scalable/apps/" MBS_APP_ID ".svg",
        "./usr/share/man/man1/vardmon.1.gz",
        "./usr/share/man/man1/mbsensors.1.gz",
        "./usr/share/bash-completion/completions/mbsensors",
        "./usr/share/doc/vardmon/copyright",
        "./usr/share/doc/vardmon/changelog.gz",
        "./usr/share/doc/vardmon/README.md",
        "./usr/share/doc/vardmon/cli.md",
        "./usr/share/doc/vardmon/security.md",
        "./usr/lib/x86_64-linux-gnu/vardmon/libmbsense.so",
        "./usr/lib/x86_64-linux-gnu/vardmon/libpyxdrv.so",
        "./usr/lib/x86_64-linux-gnu/vardmon/libpyxdrv_sim.so",
        "./etc/xdg/vardmon/",
        "./usr/share/vardmon/boards/demo.toml",
        "./usr/sbin/mbsensed",
        "./usr/share/man/man8/mbsensed.8.gz",
        "./usr/lib/systemd/system/mbsensed.service",
        "./usr/lib/sysusers.d/mbsensed.conf",
        "./usr/lib/tmpfiles.d/mbsensed.conf",
    };
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
      std::string dir = std::to_string(size) + "x" + std::to_string(size);
      expected.push_back("./usr/share/icons/hicolor/" + dir + "/apps/" MBS_APP_ID ".png");
    }
    for (const auto& path : expected) {
      EXPECT_NE(listing.output.find(" " + path + "\n"), std::string::npos) << path;
    }
    EXPECT_EQ(listing.output.find("/usr/local"), std::string::npos) << listing.output;
    // The libraries are private: none in the loader's own directory.
    EXPECT_EQ(listing.output.find(" ./usr/lib/x86_64-linux-gnu/lib"), std::string::npos)
        << listing.output;
  }

  {
    SCOPED_TRACE("run paths and dependencies");
    TempDir tree;
    ASSERT_EQ(RunTool({"dpkg-deb", "--extract", deb, tree.path()}).status, 0);
    int elfFiles = 0;
    for (const auto& entry : fs::recursive_directory_iterator(tree.path())) {
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      ToolRun dynamic = RunTool({"readelf", "--dynamic", entry.path().string()});
      if (dynamic.status != 0 || dynamic.output.find("(NEEDED)") == std::string::npos) continue;
      ++elfFiles;
      // A run path relative to the binary: programs into the private library directory, the
      // libraries beside themselves; never an absolute or an old-style RPATH.
      EXPECT_EQ(dynamic.output.find("(RPATH)"), std::string::npos) << entry.path();
      const std::string relative = entry.path().string().substr(tree.path().size());
      const bool library = relative.find("/lib/") != std::string::npos;
      EXPECT_NE(dynamic.output.find(library ? "Library runpath: [$ORIGIN]"
                                            : "Library runpath: [$ORIGIN/../lib/x86_64-linux-gnu/vardmon]"),
                std::string::npos)
          << relative << "\n" << dynamic.output;
      // Stripped, with Debian's hardening: bound at start.
      EXPECT_NE(dynamic.output.find("BIND_NOW"), std::string::npos) << relative;
    }
    EXPECT_GE(elfFiles, 4) << "two programs and two libraries";
    // The metadata, desktop entry and icons as a software centre finds them in the tree.
    if (pkgtest::FindTool("appstreamcli")) {
      ToolRun treeCheck =
          RunTool({"appstreamcli", "validate-tree", "--no-net", "--pedantic", tree.path()});
      EXPECT_EQ(treeCheck.status, 0) << treeCheck.output;
    }
    // Every unit starts a program where the package puts it (a build for another prefix would
    // name /usr/local here).
    int units = 0;
    for (const auto& entry : fs::directory_iterator(tree.path() + "/usr/lib/systemd/system")) {
      auto unit = pkgtest::ReadText(entry.path().string());
      ASSERT_TRUE(unit);
      std::istringstream lines(*unit);
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("ExecStart=", 0) != 0) continue;
        ++units;
        std::string program = line.substr(line.find('=') + 1);
        program = program.substr(program.find_first_not_of("-@:+!"));
        program = program.substr(0, program.find(' '));
        EXPECT_TRUE(fs::exists(tree.path() + program)) << entry.path() << ": " << line;
      }
    }
    EXPECT_GE(units, 1) << "the hardware service's unit";
    ToolRun control = RunTool({"dpkg-deb", "--info", deb});
    for (const char* script : {"postinst", "prerm", "postrm"}) {
      EXPECT_NE(control.output.find(std::string(" ") + script + " "), std::string::npos)
          << script << "\n" << control.output;
    }
    ToolRun depends = RunTool({"dpkg-deb", "--field", deb, "Depends"});
    for (const char* package : {"libc6", "libstdc++6", "libqt6widgets6", "libtomlplusplus3"}) {
      EXPECT_NE(depends.output.find(package), std::string::npos) << depends.output;
    }
  }
}

TEST(DebianPackage, ABuildDirectoryForAnotherPrefixIsRefusedWithWhatToDo) {
  if (kBuiltForUsr) GTEST_SKIP() << "this build directory is the one for /usr";
  TempDir out;
  ToolRun pack = RunTool({MBS_CPACK, "-G", "DEB", "-B", out.path()}, {}, kBuildDir);
  EXPECT_NE(pack.status, 0);
  EXPECT_NE(pack.output.find("-DCMAKE_INSTALL_PREFIX=/usr"), std::string::npos) << pack.output;
  for (const auto& entry : fs::directory_iterator(out.path())) {
    EXPECT_NE(entry.path().extension(), ".deb") << entry.path();
  }
}

// Installed under any other prefix, the programs find their libraries beside them, wherever
// the tree is moved: the run path is relative to the program.
TEST(PrefixInstall, RunsFromWhereverTheTreeIs) {
  if (kBuiltForUsr) GTEST_SKIP() << "this build directory installs under /usr, without run paths";
  REQUIRE_TOOL("readelf");
  TempDir prefix;
  ToolRun install = RunTool({MBS_CMAKE, "--install", kBuildDir, "--prefix", prefix.path()});
  ASSERT_EQ(install.status, 0) << install.output;
  fs::path moved = fs::path(prefix.path()) / "moved";
  fs::create_directory(moved);
  for (const char* dir : {"bin", "lib", "share"}) {
    fs::rename(fs::path(prefix.path()) / dir, moved / dir);
  }
  ToolRun dynamic = RunTool({"readelf", "--dynamic", (moved / "bin/mbsensors").string()});
  EXPECT_NE(dynamic.output.find("[$ORIGIN/" MBS_PROGRAM_TO_PRIVATE_LIBDIR "]"), std::string::npos)
      << dynamic.output;
  const std::string board = (moved / "share/vardmon/boards/demo.toml").string();
  ToolRun run = RunTool({(moved / "bin/mbsensors").string(), "--json"},
                        {"PYXDRV_SIM=" + board, "LD_LIBRARY_PATH="});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("\"mbsensors/1\""), std::string::npos) << run.output;
}

}  // namespace
