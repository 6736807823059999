// `mbsensors serve` under scrapers, beside node_exporter's hwmon collector on the same machine:
// a fixture sysfs tree of a desktop's kernel chips (coretemp, nvme, amdgpu, acpitz and a chip
// without a device link) in a private mount namespace, and for mbsensors the demo board as well,
// on the real clock, so a pass over it sleeps the chip's 40 ms waits as a real board would.
// Each level sends a bounded number of requests over loopback from C clients at once, each
// client from a loopback address of its own (as separate scrapers are; the exporter holds a
// limited number of connections per address) and each request on a new connection (GET
// /metrics, Connection: close), timed from connect to the end of the answer. node_exporter runs
// without its limit of parallel scrapes (--web.max-requests=0), which would otherwise answer
// 503 beyond 40. A fixed answer from the bench itself, on the same clients, gives the floor: what
// the machine and the clients cost. Prints a Markdown table; --markdown=FILE writes it there too.
//
// The whole is run --rounds times (3), the servers one after the other in each; a cell is the
// median of its rounds, so that one burst of the host's own load does not make the figure.
//
//   exporter_bench [--requests=N] [--seconds=S] [--rounds=R] [--markdown=FILE]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sysfs_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kTrees[] = {"coretemp", "nvme", "amdgpu", "acpitz", "nodevice"};
const int kConcurrency[] = {1, 8, 64};
constexpr int kRestSeconds = 10;

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

struct Child {
  pid_t pid = -1;
  int port = 0;
};

// Starts `argv` with its standard output on a pipe, stderr to `log`.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, int* out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    if (!freopen(log.c_str(), "w", stderr)) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  *out = fds[0];
  return pid;
}

int FreeLoopbackPort() {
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

struct Reply {
  bool ok = false;
  size_t bytes = 0;
  std::string body;
};

// One GET /metrics on a new connection from the loopback address 127.0.2.`client`, bounded by a
// 5 s socket timeout.
Reply Get(int port, int client = 0, bool keepBody = false) {
  Reply reply;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl((127u << 24) | (2u << 8) | static_cast<unsigned>(1 + client));
  bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return reply;
  }
  const char request[] = "GET /metrics HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
  send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
  char buffer[65536];
  std::string head;
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      reply.ok = n == 0 && head.rfind("HTTP/1.1 200", 0) == 0;
      break;
    }
    if (head.size() < 16) head.append(buffer, static_cast<size_t>(std::min<ssize_t>(n, 16)));
    if (keepBody) reply.body.append(buffer, static_cast<size_t>(n));
    reply.bytes += static_cast<size_t>(n);
  }
  close(fd);
  return reply;
}

bool AwaitAnswer(int port) {
  for (int i = 0; i < 100; ++i) {
    if (Get(port).ok) return true;
    usleep(100 * 1000);
  }
  return false;
}

// The CPU time of every thread of `pid` so far, in nanoseconds from the scheduler (finer than the
// clock ticks of /proc/PID/stat).
double CpuSeconds(pid_t pid) {
  double ns = 0;
  std::error_code ec;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    double onCpu = 0;
    if (in >> onCpu) ns += onCpu;
  }
  return ns / 1e9;
}

// The floor: a responder in this process that answers every request with a fixed text of the
// exporter's size from four threads, as the exporter's pool does, so that what the machine and
// the clients cost (connect, scheduling on a loaded host) is seen apart from the exporters.
class Floor {
 public:
  explicit Floor(size_t bytes) {
    m_answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " +
               std::to_string(bytes) + "\r\n\r\n" + std::string(bytes, '#');
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(m_fd, 256);
    socklen_t len = sizeof addr;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    for (int i = 0; i < 4; ++i) m_threads.emplace_back([this] { Serve(); });
  }
  ~Floor() {
    m_stop = true;
    shutdown(m_fd, SHUT_RDWR);
    for (std::thread& t : m_threads) t.join();
    close(m_fd);
  }
  int port = 0;

 private:
  void Serve() {
    while (!m_stop) {
      int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      send(c, m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
      close(c);
    }
  }
  int m_fd = -1;
  std::atomic<bool> m_stop{false};
  std::string m_answer;
  std::vector<std::thread> m_threads;
};

struct Level {
  int clients = 0;
  size_t requests = 0, failed = 0, bytes = 0;
  double p50 = 0, p99 = 0, max = 0, cpuPerScrape = 0, seconds = 0;
};

Level Measure(const Child& server, int clients, size_t requests, double seconds) {
  for (int i = 0; i < 20; ++i) Get(server.port);  // warm
  Level level;
  level.clients = clients;
  std::atomic<size_t> next{0}, failed{0}, bytes{0};
  std::mutex mutex;
  std::vector<double> times;
  const double cpuBefore = CpuSeconds(server.pid);
  const Clock::time_point start = Clock::now();
  const Clock::time_point end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      std::vector<double> mine;
      while (next++ < requests && Clock::now() < end) {
        const Clock::time_point t0 = Clock::now();
        const Reply reply = Get(server.port, c);
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!reply.ok) ++failed;
        bytes = reply.bytes;
      }
      std::lock_guard<std::mutex> lock(mutex);
      times.insert(times.end(), mine.begin(), mine.end());
    });
  for (std::thread& t : threads) t.join();
  level.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(times.begin(), times.end());
  level.requests = times.size();
  level.failed = failed;
  level.bytes = bytes;
  auto at = [&](double q) {
    if (times.empty()) return 0.0;
    return times[std::min(times.size() - 1, static_cast<size_t>(std::ceil(q * times.size())) - 1)];
  };
  level.p50 = at(0.5);
  level.p99 = at(0.99);
  level.max = times.empty() ? 0 : times.back();
  if (level.requests > 0)
    level.cpuPerScrape = (CpuSeconds(server.pid) - cpuBefore) * 1000 / level.requests;
  return level;
}

void Stop(Child& child) {
  if (child.pid <= 0) return;
  kill(child.pid, SIGTERM);
  waitpid(child.pid, nullptr, 0);
  child.pid = -1;
}

std::string Count(const std::string& text, const std::string& prefix) {
  size_t n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) ++n;
  return std::to_string(n);
}

}  // namespace

int main(int argc, char** argv) {
  size_t requests = 2000;
  double seconds = 30;
  int rounds = 3;
  std::string markdown;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--requests=", 0) == 0) requests = std::strtoul(arg.c_str() + 11, nullptr, 10);
    else if (arg.rfind("--seconds=", 0) == 0) seconds = std::strtod(arg.c_str() + 10, nullptr);
    else if (arg.rfind("--markdown=", 0) == 0) markdown = arg.substr(11);
    else if (arg.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(arg.c_str() + 9));
    else {
      std::cerr << "exporter_bench: unknown argument " << arg << "\n";
      return 2;
    }
  }
  std::string why = fixture::EnterPrivateSysfs();
  if (why.empty()) why = fixture::ClearTree();
  for (const char* tree : kTrees)
    if (why.empty())
      why = fixture::AddTree(std::string(MBS_HWMON_FIXTURES) + "/trees/" + tree + ".tree");
  if (!why.empty()) {
    std::cerr << "exporter_bench: skipped: " << why << "\n";
    return 0;
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string tmp = std::filesystem::temp_directory_path() /
                          ("exporter-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(tmp);

  struct Server {
    std::string name;
    std::vector<std::string> argv;
    bool printsPort;
  };
  const std::string conf = std::string(MBS_HWMON_FIXTURES) + "/empty.conf";
  const std::string board = std::string(MBS_BOARDS_DIR) + "/demo.toml";
  const int nodePort = FreeLoopbackPort();
  const std::vector<Server> servers = {
      {"mbsensors serve (board and kernel chips)",
       {std::string(MBS_BIN_DIR) + "/mbsensors", "--board", board, "-c", conf, "serve", "--listen",
        "127.0.0.1:0"},
       true},
      {"mbsensors serve --no-kernel (the board alone)",
       {std::string(MBS_BIN_DIR) + "/mbsensors", "--board", board, "serve", "--no-kernel",
        "--listen", "127.0.0.1:0"},
       true},
      {"mbsensors serve --cache 0 (a pass per scrape)",
       {std::string(MBS_BIN_DIR) + "/mbsensors", "--board", board, "-c", conf, "serve", "--cache",
        "0", "--listen", "127.0.0.1:0"},
       true},
      {"node_exporter, hwmon collector",
       {"prometheus-node-exporter", "--web.listen-address=127.0.0.1:" + std::to_string(nodePort),
        "--collector.disable-defaults", "--collector.hwmon", "--web.disable-exporter-metrics",
        "--web.max-requests=0"},
       false},
  };

  setenv("PYXDRV_SIM_CLOCK", "real", 1);
  unsetenv("PYXDRV_SIM");
  const size_t floorIndex = servers.size();  // the floor is measured as one more server
  // results[server][level][round], rest[server][round]
  std::vector<std::vector<std::vector<Level>>> results(
      servers.size() + 1, std::vector<std::vector<Level>>(std::size(kConcurrency)));
  std::vector<std::vector<double>> rest(servers.size());
  int failures = 0;
  for (int round = 0; round < rounds; ++round) {
    for (size_t index = 0; index <= servers.size(); ++index) {
      std::vector<Level>* levels[std::size(kConcurrency)];
      for (size_t l = 0; l < std::size(kConcurrency); ++l) levels[l] = &results[index][l];
      if (index == floorIndex) {
        Floor floor(10800);
        Child self;
        self.pid = getpid();
        self.port = floor.port;
        for (size_t l = 0; l < std::size(kConcurrency); ++l)
          levels[l]->push_back(Measure(self, kConcurrency[l], requests, seconds));
        continue;
      }
      const Server& s = servers[index];
      Child child;
      int out = -1;
      const std::string log = tmp + "/server.log";
      child.pid = Spawn(s.argv, log, &out);
      if (s.printsPort) {
        // "mbsensors: serving http://127.0.0.1:PORT/metrics"
        char line[256] = "";
        std::FILE* in = fdopen(out, "r");
        if (in && std::fgets(line, sizeof line, in)) {
          const char* colon = std::strrchr(line, ':');
          child.port = colon ? std::atoi(colon + 1) : 0;
        }
        if (in) std::fclose(in);
      } else {
        close(out);
        child.port = nodePort;
      }
      if (child.port <= 0 || !AwaitAnswer(child.port)) {
        std::cerr << "exporter_bench: " << s.name << " did not answer (see " << log << ")\n";
        Stop(child);
        ++failures;
        continue;
      }
      if (round == 0) {
        const std::string body = Get(child.port, 0, true).body;
        std::cerr << "exporter_bench: " << s.name << ": " << Count(body, "mbsensors_chip_info")
                  << " board chip line(s), "
                  << Count(body.substr(body.find("\r\n\r\n") + 4), "#") << " comment lines\n";
      }
      // At rest: what it costs with nobody scraping (mbsensors keeps its pass a second going).
      const double restBefore = CpuSeconds(child.pid);
      std::this_thread::sleep_for(std::chrono::seconds(kRestSeconds));
      rest[index].push_back((CpuSeconds(child.pid) - restBefore) * 1000 / kRestSeconds);
      for (size_t l = 0; l < std::size(kConcurrency); ++l) {
        const size_t n = s.name.find("--cache 0") != std::string::npos ? requests / 10 : requests;
        levels[l]->push_back(Measure(child, kConcurrency[l], n, seconds));
        failures += levels[l]->back().failed > 0;
      }
      Stop(child);
    }
    std::cerr << "exporter_bench: round " << round + 1 << " of " << rounds << " done\n";
  }

  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::ostringstream table;
  table << "| server | clients | requests | failed | p50 ms | p99 ms | max ms | CPU ms per scrape | "
           "answer bytes |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  char row[512];
  for (size_t index = 0; index <= servers.size(); ++index) {
    const std::string name =
        index == floorIndex ? "the floor: a fixed answer from 4 threads" : servers[index].name;
    for (size_t l = 0; l < std::size(kConcurrency); ++l) {
      const std::vector<Level>& runs = results[index][l];
      if (runs.empty()) continue;
      size_t n = 0, failed = 0;
      std::vector<double> p50, p99, max, cpu;
      for (const Level& r : runs) {
        n += r.requests;
        failed += r.failed;
        p50.push_back(r.p50);
        p99.push_back(r.p99);
        max.push_back(r.max);
        cpu.push_back(r.cpuPerScrape);
      }
      std::snprintf(row, sizeof row, "| %s | %d | %zu | %zu | %.2f | %.2f | %.2f | %s | %zu |\n",
                    name.c_str(), kConcurrency[l], n, failed, median(p50), median(p99),
                    median(max), index == floorIndex ? "" : Fixed(median(cpu), 3).c_str(),
                    runs.back().bytes);
      table << row;
    }
  }
  table << "\n| server | CPU ms per second at rest (" << kRestSeconds << " s, no scrapes) |\n"
        << "|---|---:|\n";
  for (size_t index = 0; index < servers.size(); ++index)
    table << "| " << servers[index].name << " | " << Fixed(median(rest[index]), 2) << " |\n";
  std::filesystem::remove_all(tmp);
  std::cout << table.str();
  if (!markdown.empty()) std::ofstream(markdown) << table.str();
  return failures == 0 ? 0 : 1;
}
