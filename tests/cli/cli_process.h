// Running mbsensors as a process in the tests: the command, its output and exit code.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

struct CommandResult {
  int exitCode = -1;
  std::string out, err;
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command line, stdout and stderr kept apart.
inline CommandResult Shell(const std::string& command) {
  const std::string errFile = std::filesystem::temp_directory_path() /
                              ("mbsensors-err-" + std::to_string(getpid()));
  CommandResult run;
  std::FILE* pipe = popen((command + " 2>" + Quote(errFile)).c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) run.out.append(buf.data(), n);
  int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errFile);
  std::stringstream ss;
  ss << err.rdbuf();
  run.err = ss.str();
  std::filesystem::remove(errFile);
  return run;
}

inline std::string Mbsensors() { return std::string(MBS_BIN_DIR) + "/mbsensors"; }
inline std::string Board(const std::string& name) { return std::string(MBS_BOARDS_DIR) + "/" + name; }

inline CommandResult RunOn(const std::string& board, const std::string& args) {
  return Shell("env -u PYXDRV_SIM PYXDRV_SIM_CLOCK=virtual " + Quote(Mbsensors()) + " --board " +
               Quote(Board(board)) + " " + args);
}

// A field of the JSON output, read by Python's own parser (which also proves the document valid).
inline std::string JsonQuery(const std::string& json, const std::string& expression) {
  const std::string file = std::filesystem::temp_directory_path() /
                           ("mbsensors-json-" + std::to_string(getpid()));
  std::ofstream(file) << json;
  CommandResult r = Shell("python3 -c " +
                Quote("import json,sys; d=json.load(open(sys.argv[1])); print(" + expression + ")") +
                " " + Quote(file));
  std::filesystem::remove(file);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

// A test name from a board file name: "amd-smbus.toml" -> "amd_smbus".
inline std::string TestName(std::string board) {
  board = board.substr(0, board.find('.'));
  for (char& c : board)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return board;
}

// What the OpenMetrics parser of Python's prometheus_client (Debian's python3-prometheus-client)
// says of `text`: "" when it is valid OpenMetrics, else the complaint.
inline std::string OpenMetricsProblem(const std::string& text) {
  const std::string file = std::filesystem::temp_directory_path() /
                           ("mbsensors-om-" + std::to_string(getpid()));
  std::ofstream(file) << text;
  CommandResult r = Shell(
      "/usr/bin/python3 -c " +
      Quote("import sys\n"
            "from prometheus_client.openmetrics.parser import text_string_to_metric_families\n"
            "list(text_string_to_metric_families(open(sys.argv[1]).read()))") +
      " " + Quote(file));
  std::filesystem::remove(file);
  return r.exitCode == 0 ? "" : r.err + r.out;
}

// A loopback port that nothing listens on right now, for a server a test starts (node_exporter,
// Prometheus) on the loopback address.
inline int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}
