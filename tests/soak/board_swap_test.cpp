// A board file overwritten, removed or replaced while a program runs on it changes nothing of
// the running program: the simulated board is built from the file once, when the driver is first
// used, and the file is not kept open.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <map>
#include <set>

#include "soak_process.h"

namespace {

using soaktest::ProgramDirs;

constexpr int kPassTimeoutMs = 20000;

// The changes, applied one after the other to the board file under the running program.
struct BoardChange {
  const char* name;
  void (*apply)(const std::string& path);
};

void CopyBoard(const std::string& board, const std::string& to) {
  std::filesystem::copy_file(soaktest::BoardFile(board), to,
                             std::filesystem::copy_options::overwrite_existing);
}

const BoardChange kChanges[] = {
    // The same file (inode) truncated and written with another board's text.
    {"overwritten in place with the ITE board",
     [](const std::string& path) {
       std::ifstream other(soaktest::BoardFile("ite.toml"), std::ios::binary);
       std::ofstream(path, std::ios::binary | std::ios::trunc) << other.rdbuf();
     }},
    {"removed", [](const std::string& path) { std::filesystem::remove(path); }},
    // A new file renamed over the name, as editors and package managers replace files.
    {"replaced by the board without monitoring hardware",
     [](const std::string& path) {
       CopyBoard("none.toml", path + ".new");
       std::filesystem::rename(path + ".new", path);
     }},
};

bool KeepsFileOpen(qint64 pid, const std::string& path) {
  for (const std::string& target : soaktest::OpenFileTargets(pid)) {
    if (target.starts_with(path)) return true;  // also "PATH (deleted)"
  }
  return false;
}

// What one pass of mbsensors --json says about the hardware, leaving out what drifts: the chip
// kind and, in order, each reading's id and kind with the limits, alarm and beep switch the
// hardware reports for it.
std::string Fingerprint(const QByteArray& line) {
  const QJsonDocument document = QJsonDocument::fromJson(line);
  if (!document.isObject()) return "not a JSON document: " + line.toStdString();
  const QJsonObject root = document.object();
  std::string print = "chip_kind " +
                      std::to_string(root["hardware"].toObject()["chip_kind"].toInt()) + ":";
  for (const QJsonValue reading : root["readings"].toArray()) {
    const QJsonObject fields = reading.toObject();
    print += " " + fields["id"].toString().toStdString() + "/" +
             fields["kind"].toString().toStdString();
    for (const char* key : {"raw_high", "raw_low", "status_raw", "beep_raw"}) {
      if (fields.contains(key)) print += "," + std::to_string(fields[key].toInt());
    }
  }
  return print;
}

QByteArray NextPass(QProcess& process) {
  while (!process.canReadLine()) {
    if (!process.waitForReadyRead(kPassTimeoutMs)) return {};
  }
  return process.readLine();
}

TEST(BoardSwap, MbsensorsWatchKeepsReportingTheBoardItStartedOn) {
  ProgramDirs dirs;
  ASSERT_TRUE(dirs.valid());
  const std::string board = dirs.Path("board.toml");
  CopyBoard("demo.toml", board);
  QProcess watch;
  soaktest::StartProgram(watch, "mbsensors", {"--board", QString::fromStdString(board), "--json",
                                              "--watch", "0.2"},
                         dirs.Environment(board));
  const std::string first = Fingerprint(NextPass(watch));
  ASSERT_TRUE(first.starts_with("chip_kind 304: vcore_a/voltage")) << first;
  EXPECT_FALSE(KeepsFileOpen(watch.processId(), board));

  for (const BoardChange& change : kChanges) {
    change.apply(board);
    NextPass(watch);  // a pass may have begun before the change
    for (int pass = 0; pass < 2; ++pass) {
      EXPECT_EQ(Fingerprint(NextPass(watch)), first) << "after the file was " << change.name;
    }
    EXPECT_FALSE(KeepsFileOpen(watch.processId(), board)) << change.name;
  }
  watch.terminate();
  ASSERT_TRUE(watch.waitForFinished(kPassTimeoutMs));
  EXPECT_EQ(watch.exitCode(), 0) << watch.readAllStandardError().toStdString();
}

// What the simulated board's trace shows of vardmon's refreshes from `offset` on: the chip
// registers selected through the index port, the values read from the chip's limit registers
// (0x2B-0x3F, which a refresh reads and never writes), and how many data-port reads answered
// anything but a floating bus.
struct ChipTraffic {
  std::set<std::string> registers;
  std::map<std::string, std::set<std::string>> limitValues;
  int answeredReads = 0;
};

bool IsLimitRegister(const std::string& value) {
  const int reg = std::stoi(value, nullptr, 16);
  return reg >= 0x2B && reg <= 0x3F;
}

ChipTraffic TrafficSince(const std::string& tracePath, std::streamoff offset) {
  ChipTraffic traffic;
  std::ifstream trace(tracePath);
  trace.seekg(offset);
  std::string line;
  std::string selected;
  while (std::getline(trace, line)) {
    std::istringstream fields(line);
    std::string access, path, port, value;
    fields >> access >> path >> port >> value;
    if (!value.starts_with("0x")) continue;  // also a line cut at the offset
    if (access == "out8" && port == "0x0295") {
      traffic.registers.insert(value);
      selected = value;
    } else if (access == "in8" && port == "0x0296") {
      if (value != "0xFF") ++traffic.answeredReads;
      if (!selected.empty() && IsLimitRegister(selected)) {
        traffic.limitValues[selected].insert(value);
      }
    }
  }
  return traffic;
}

std::streamoff TraceSize(const std::string& tracePath) {
  std::error_code error;
  const auto size = std::filesystem::file_size(tracePath, error);
  return error ? 0 : static_cast<std::streamoff>(size);
}

// Whether `since` holds a whole refresh of the kind `full` shows: every register selected and
// every limit register read.
bool Covers(const ChipTraffic& since, const ChipTraffic& full) {
  for (const std::string& reg : full.registers) {
    if (!since.registers.contains(reg)) return false;
  }
  for (const auto& [reg, values] : full.limitValues) {
    if (!since.limitValues.contains(reg)) return false;
  }
  return true;
}

// The traffic from `mark` on once it holds a whole refresh, or what came within the time-out.
ChipTraffic AwaitRefresh(const std::string& tracePath, std::streamoff mark,
                         const ChipTraffic& full) {
  ChipTraffic since;
  for (int i = 0; i < kPassTimeoutMs / 100; ++i) {
    since = TrafficSince(tracePath, mark);
    if (Covers(since, full)) break;
    QThread::msleep(100);
  }
  return since;
}

// vardmon refreshes once a second of real time: a span past start-up, and one holding a few
// refreshes whatever the load.
constexpr int kStartUpMs = 1100;
constexpr int kSomeRefreshesMs = 3300;

TEST(BoardSwap, VardmonKeepsReadingTheChipOfTheBoardItStartedOn) {
  ProgramDirs dirs;
  ASSERT_TRUE(dirs.valid());
  const std::string board = dirs.Path("board.toml");
  const std::string tracePath = dirs.Path("trace.txt");
  CopyBoard("demo.toml", board);
  QProcessEnvironment env = dirs.Environment(board);
  env.insert("PYXDRV_SIM_TRACE", QString::fromStdString(tracePath));
  QProcess vardmon;
  soaktest::StartProgram(vardmon, "vardmon", {}, env);
  ASSERT_TRUE(soaktest::WaitForFlock(vardmon, dirs.Path("runtime/Brovik.lock")))
      << vardmon.readAllStandardError().toStdString();

  // Past start-up, the trace holds nothing but the page's refreshes.
  QThread::msleep(kStartUpMs);
  const std::streamoff beforeMark = TraceSize(tracePath);
  QThread::msleep(kSomeRefreshesMs);
  const ChipTraffic before = TrafficSince(tracePath, beforeMark);
  ASSERT_FALSE(before.limitValues.empty()) << "no refresh reached the chip";
  for (const auto& [reg, values] : before.limitValues) EXPECT_EQ(values.size(), 1u) << reg;
  EXPECT_FALSE(KeepsFileOpen(vardmon.processId(), board));

  for (const BoardChange& change : kChanges) {
    const std::streamoff mark = TraceSize(tracePath);
    change.apply(board);
    const ChipTraffic since = AwaitRefresh(tracePath, mark, before);
    EXPECT_TRUE(Covers(since, before)) << "no whole refresh after the file was " << change.name;
    EXPECT_EQ(since.registers, before.registers) << "after the file was " << change.name;
    EXPECT_EQ(since.limitValues, before.limitValues) << "after the file was " << change.name;
    EXPECT_GT(since.answeredReads, 0) << "the chip no longer answers: " << change.name;
  }
  EXPECT_FALSE(KeepsFileOpen(vardmon.processId(), board));
  EXPECT_EQ(vardmon.state(), QProcess::Running);
  vardmon.terminate();
  ASSERT_TRUE(vardmon.waitForFinished(soaktest::kStartTimeoutMs));
}

}  // namespace
