// The shared library exports the fifteen driver functions and the processor seam, by name, and
// nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

TEST(PyxdrvAbi, ExportsExactlyTheDriverFunctionsAndTheSeam) {
  const std::string command =
      std::string("nm -D --defined-only '") + MBS_LIB_DIR + "/libpyxdrv.so' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) {
      exported.insert(name);
    } else {
      ADD_FAILURE() << "unexpected nm output: " << line;
    }
  }
  EXPECT_EQ(pclose(pipe), 0) << command;

  const std::set<std::string> expected{
      "S_Platform",     "Pre_Open_Device", "Post_Close_Device",     "PyxDio_Open",
      "PyxDio_Close",   "PyxDio_inp",      "PyxDio_inpw",           "PyxDio_inpd",
      "PyxDio_outp",    "PyxDio_outpw",    "PyxDio_outpd",          "PyxDio_SMICall",
      "MapMem_Open",    "MapMem_Phys_To_Linear", "MapMem_Close",    "PyxCpu_Seam",
  };
  EXPECT_EQ(exported, expected);
}

}  // namespace
