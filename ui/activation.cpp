// The activation signal on QLocalServer: one short request line, one short answer line.
#include "activation.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace ui {

namespace {

constexpr char kRequest[] = "activate\n";
constexpr char kAnswer[] = "done\n";
// A caller that says nothing in this time is dropped, so a stuck client holds no resources.
constexpr int kRequestTimeoutMs = 2000;

// The user id of the process at the other end of a connected local socket, or -1.
long PeerUid(qintptr descriptor) {
  struct ucred credentials {};
  socklen_t length = sizeof credentials;
  if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &length) != 0) {
    return -1;
  }
  return static_cast<long>(credentials.uid);
}

}  // namespace

struct ActivationListener::Impl {
  QLocalServer server;
  std::function<void()> handler;

  void Serve(QLocalSocket* socket) {
    if (PeerUid(socket->socketDescriptor()) != static_cast<long>(::getuid())) {
      socket->abort();
      socket->deleteLater();
      return;
    }
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kRequestTimeoutMs, socket, [socket] { socket->abort(); });
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
      if (socket->bytesAvailable() < static_cast<qint64>(sizeof kRequest - 1)) return;
      const QByteArray request = socket->read(sizeof kRequest - 1);
      if (request != kRequest) {
        socket->abort();
        return;
      }
      if (handler) handler();
      socket->write(kAnswer);
      socket->disconnectFromServer();
    });
  }
};

ActivationListener::ActivationListener() : m_impl(std::make_unique<Impl>()) {
  QObject::connect(&m_impl->server, &QLocalServer::newConnection, &m_impl->server, [this] {
    while (QLocalSocket* socket = m_impl->server.nextPendingConnection()) m_impl->Serve(socket);
  });
}

ActivationListener::~ActivationListener() = default;

bool ActivationListener::Listen(const std::string& socketPath, std::string* error) {
  const QString path = QString::fromStdString(socketPath);
  m_impl->server.close();
  m_impl->server.setSocketOptions(QLocalServer::UserAccessOption);
  QLocalServer::removeServer(path);
  if (!m_impl->server.listen(path)) {
    if (error) *error = socketPath + ": " + m_impl->server.errorString().toStdString();
    return false;
  }
  return true;
}

void ActivationListener::SetHandler(std::function<void()> handler) {
  m_impl->handler = std::move(handler);
}

bool RequestActivation(const std::string& socketPath, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(socketPath));
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kRequest);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  QByteArray answer;
  while (answer.size() < static_cast<qsizetype>(sizeof kAnswer - 1)) {
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeoutMs)) break;
    answer += socket.read(static_cast<qint64>(sizeof kAnswer - 1) - answer.size());
  }
  return answer == kAnswer;
}

}  // namespace ui
