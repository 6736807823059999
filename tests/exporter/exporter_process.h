// `mbsensors serve` as a child process of a test: started on a free loopback port, its address
// read from the line it prints once it listens, stopped with a signal.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../cli/cli_process.h"

class ExporterProcess {
 public:
  // `env` are NAME=VALUE pairs added to the test's environment; `args` follow `serve`.
  ExporterProcess(const std::string& board, const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {}) {
    int out[2];
    if (pipe(out) != 0) return;
    static int started = 0;
    m_errors = std::filesystem::temp_directory_path() /
               ("exporter-stderr-" + std::to_string(getpid()) + "-" + std::to_string(++started));
    m_pid = fork();
    if (m_pid == 0) {
      if (!std::freopen(m_errors.c_str(), "w", stderr)) _exit(126);
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      unsetenv("PYXDRV_SIM");
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<std::string> argv{Mbsensors(), "--board", Board(board), "serve"};
      if (std::find(args.begin(), args.end(), "--listen") == args.end())
        argv.insert(argv.end(), {"--listen", "127.0.0.1:0"});
      argv.insert(argv.end(), args.begin(), args.end());
      std::vector<char*> cargv;
      for (std::string& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      execv(cargv[0], cargv.data());
      _exit(127);
    }
    close(out[1]);
    // "mbsensors: serving http://127.0.0.1:PORT/metrics"
    std::FILE* in = fdopen(out[0], "r");
    char line[256] = "";
    if (in && std::fgets(line, sizeof line, in)) {
      std::string text = line;
      const size_t at = text.find("http://");
      if (at != std::string::npos) m_url = text.substr(at, text.find("/metrics") - at);
    }
    if (in) std::fclose(in);
  }
  ~ExporterProcess() {
    if (m_pid > 0 && m_exitCode < 0) Stop(SIGKILL);
    // What it said is shown with a failure of the test, as it would have been uncaptured.
    if (::testing::Test::HasFailure()) std::cerr << Errors();
    std::filesystem::remove(m_errors);
  }
  // What it wrote on standard error so far.
  std::string Errors() const {
    std::ifstream in(m_errors);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The base address, "http://127.0.0.1:PORT" (by default it listens on 127.0.0.1, port 0); empty when the exporter did not start.
  const std::string& url() const { return m_url; }
  pid_t pid() const { return m_pid; }
  std::string hostPort() const { return m_url.empty() ? "" : m_url.substr(7); }

  // Sends `signal` and waits up to ten seconds for the exit; the exit code, or -1.
  int Stop(int signal) {
    if (m_pid <= 0) return -1;
    kill(m_pid, signal);
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_exitCode;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_exitCode = 137;
    return -1;
  }

 private:
  pid_t m_pid = -1;
  int m_exitCode = -1;
  std::string m_url;
  std::string m_errors;  // the file its standard error goes to
};

struct HttpReply {
  int status = 0;
  std::string contentType, body;
};

// One request with curl; `headers` are extra "Name: value" lines.
inline HttpReply Fetch(const std::string& url, const std::vector<std::string>& headers = {},
                       const std::string& method = "GET") {
  std::string command = "curl -s --max-time 5 -X " + method + " -w '\\n%{http_code} %{content_type}'";
  for (const std::string& h : headers) command += " -H " + Quote(h);
  CommandResult r = Shell(command + " " + Quote(url));
  HttpReply reply;
  const size_t last = r.out.rfind('\n');
  if (last == std::string::npos) return reply;
  reply.body = r.out.substr(0, last);
  const std::string status = r.out.substr(last + 1);
  reply.status = std::atoi(status.c_str());
  if (size_t space = status.find(' '); space != std::string::npos)
    reply.contentType = status.substr(space + 1);
  return reply;
}

inline bool HaveTool(const std::string& name) {
  return Shell("command -v " + Quote(name) + " >/dev/null").exitCode == 0;
}
