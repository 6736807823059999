// The shared libraries as the loader sees them: libpyxdrv.so exports the sixteen driver functions
// and the processor seam, by name, and nothing else, and carries nothing of the simulator, which
// lives in libpyxdrv_sim.so behind one entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kDriver = std::string(MBS_LIB_DIR) + "/libpyxdrv.so";
const std::string kSimulator = std::string(MBS_LIB_DIR) + "/libpyxdrv_sim.so";

// The lines a command prints; the test fails when it does not exit with 0.
std::vector<std::string> Output(const std::string& command) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  std::vector<std::string> lines;
  if (pipe == nullptr) return lines;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) lines.emplace_back(line);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return lines;
}

std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  std::set<std::string> exported;
  for (const std::string& line : Output("nm -D --defined-only '" + library + "'")) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) {
      exported.insert(name);
    } else {
      ADD_FAILURE() << "unexpected nm output: " << line;
    }
  }
  return exported;
}

TEST(PyxdrvAbi, ExportsExactlyTheDriverFunctionsAndTheSeam) {
  const std::set<std::string> expected{
      "S_Platform",     "Pre_Open_Device", "Post_Close_Device",     "PyxDio_Open",
      "PyxDio_Close",   "PyxDio_inp",      "PyxDio_inpw",           "PyxDio_inpd",
      "PyxDio_outp",    "PyxDio_outpw",    "PyxDio_outpd",          "PyxDio_SMICall",
      "MapMem_Open",    "MapMem_Phys_To_Linear", "MapMem_Close",    "PyxCpu_Seam",
  };
  EXPECT_EQ(DefinedDynamicSymbols(kDriver), expected);
  EXPECT_EQ(DefinedDynamicSymbols(kSimulator), (std::set<std::string>{"PyxdrvSim_OpenBoard"}));
}

// The real-hardware driver ships no board-file parser that the environment could reach: neither
// the simulated machine nor toml++ is linked in, needed, or imported. The full symbol table
// shows the hidden symbols too, as long as the library is not stripped.
TEST(PyxdrvAbi, DriverLibraryCarriesNothingOfTheSimulator) {
  for (const std::string& line : Output("nm -C '" + kDriver + "'")) {
    EXPECT_EQ(line.find("boardsim::"), std::string::npos) << line;
    EXPECT_EQ(line.find("toml::"), std::string::npos) << line;
  }
  for (const std::string& line : Output("nm -D -C '" + kDriver + "'")) {
    EXPECT_EQ(line.find("toml"), std::string::npos) << line;
  }
  std::vector<std::string> needed;
  for (const std::string& line : Output("readelf -d '" + kDriver + "'")) {
    if (line.find("(NEEDED)") != std::string::npos) needed.push_back(line);
  }
  EXPECT_FALSE(needed.empty());
  for (const std::string& line : needed) {
    EXPECT_EQ(line.find("toml"), std::string::npos) << line;
    EXPECT_EQ(line.find("pyxdrv_sim"), std::string::npos) << line;
  }

  // The simulator library is where they went.
  bool simulatorHasMachine = false;
  for (const std::string& line : Output("nm -C '" + kSimulator + "'")) {
    simulatorHasMachine = simulatorHasMachine || line.find("boardsim::Machine") != std::string::npos;
  }
  EXPECT_TRUE(simulatorHasMachine);
}

// The run path of every binary that is installed: no empty entry (which the loader takes for the
// current directory, so a program started in a directory someone else prepared would load that
// directory's libraries), and the installed form, so that installing changes nothing in it. The
// build tree's private library directory links to the libraries in build/lib.
TEST(InstalledBinaries, RunPathIsBesideTheProgramWithoutEmptyEntries) {
  const std::string bin = MBS_BIN_DIR, lib = MBS_LIB_DIR;
  for (const std::string& binary :
       {bin + "/vardmon", bin + "/mbsensors", bin + "/mbsensed", lib + "/libmbsense.so",
        lib + "/libpyxdrv.so", lib + "/libpyxdrv_sim.so"}) {
    if (binary.ends_with("/vardmon") && access(binary.c_str(), F_OK) != 0) continue;  // no GUI
    std::vector<std::string> paths;
    for (const std::string& line : Output("readelf -d '" + binary + "'")) {
      if (line.find("(RPATH)") != std::string::npos || line.find("(RUNPATH)") != std::string::npos) {
        const size_t open = line.find('['), close = line.rfind(']');
        ASSERT_TRUE(open != std::string::npos && close != std::string::npos) << line;
        paths.push_back(line.substr(open + 1, close - open - 1));
      }
    }
    // Programs look in the private library directory; a library beside itself.
    const bool program = binary.rfind(bin, 0) == 0;
    EXPECT_EQ(paths, std::vector<std::string>{program ? "$ORIGIN/" MBS_PROGRAM_TO_PRIVATE_LIBDIR
                                                      : "$ORIGIN"})
        << binary;
  }
}

}  // namespace
