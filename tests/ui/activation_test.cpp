// The activation signal between two copies, in one process: the asking side runs on a thread of
// its own, as a second copy would run beside the first.
#include "activation.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace uitest {
namespace {

// Runs `ask` on its own thread while this thread serves events; its result.
bool WhileServing(const std::function<bool()>& ask) {
  std::atomic<bool> done = false;
  bool result = false;
  std::thread asker([&] {
    result = ask();
    done = true;
  });
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  asker.join();
  QCoreApplication::processEvents();
  return result;
}

// A socket file as a copy that was killed leaves it: bound, then nobody listening.
void LeaveDeadSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

class ActivationTest : public ::testing::Test {
 protected:
  QTemporaryDir m_dir;
  std::string m_path = m_dir.filePath("guard.socket").toStdString();
};

TEST_F(ActivationTest, ARequestRunsTheHandlerAndIsAnsweredAlsoOverADeadCopysSocket) {
  LeaveDeadSocket(m_path);
  ui::ActivationListener listener;
  int requests = 0;
  listener.SetHandler([&] { ++requests; });
  std::string error;
  ASSERT_TRUE(listener.Listen(m_path, &error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(m_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "only the owner may connect";

  EXPECT_TRUE(WhileServing([&] { return ui::RequestActivation(m_path); }));
  EXPECT_TRUE(WhileServing([&] { return ui::RequestActivation(m_path); }));
  EXPECT_EQ(requests, 2);
}

TEST_F(ActivationTest, NothingListeningOrAnotherRequestGetsNoAnswerAndRunsNothing) {
  EXPECT_FALSE(ui::RequestActivation(m_path, 200));
  LeaveDeadSocket(m_path);
  EXPECT_FALSE(ui::RequestActivation(m_path, 200));

  ui::ActivationListener listener;
  int requests = 0;
  listener.SetHandler([&] { ++requests; });
  ASSERT_TRUE(listener.Listen(m_path, nullptr));
  const bool answered = WhileServing([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    const char junk[] = "shutdown\nactivate\n";
    (void)!::write(fd, junk, sizeof junk - 1);
    char answer[8] = {};
    const ssize_t got = ::read(fd, answer, sizeof answer);
    ::close(fd);
    return got > 0;
  });
  EXPECT_FALSE(answered);
  EXPECT_EQ(requests, 0);
}

// A caller that has connected and said nothing yet when the listener goes is let go with it.
TEST_F(ActivationTest, AListenerThatGoesClosesItsSilentCallers) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  {
    ui::ActivationListener listener;
    ASSERT_TRUE(listener.Listen(m_path, nullptr));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  char byte = 0;
  EXPECT_EQ(::read(fd, &byte, 1), 0) << "the connection outlived its listener";
  ::close(fd);
  struct stat st {};
  EXPECT_NE(::stat(m_path.c_str(), &st), 0) << "the socket file outlived its listener";
}

TEST_F(ActivationTest, APathThatCannotBeListenedOnSaysWhy) {
  ui::ActivationListener listener;
  std::string error;
  EXPECT_FALSE(listener.Listen(m_dir.filePath("missing/dir/guard.socket").toStdString(), &error));
  EXPECT_NE(error.find("missing/dir/guard.socket"), std::string::npos) << error;
}

}  // namespace
}  // namespace uitest
