// Bringing the running copy's window forward from a second copy. The copy that runs listens on a
// local socket at a path the program chooses (in the user's private runtime directory); a second
// copy connects and asks, and the running copy runs its handler and answers. Only a process of
// the same user is listened to: the socket file is the owner's alone and each caller's user id
// is checked on the connection.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ui {

class ActivationListener {
 public:
  ActivationListener();
  ~ActivationListener();
  ActivationListener(const ActivationListener&) = delete;
  ActivationListener& operator=(const ActivationListener&) = delete;

  // Listens at `socketPath`. A socket file left there by a copy that ended is replaced, so the
  // caller must hold the program's single-instance guard (no live copy listens then). False with
  // *error set when it cannot listen; the program runs on without the signal then.
  bool Listen(const std::string& socketPath, std::string* error);
  // Runs on the GUI thread for every request, while the program's event loop runs.
  void SetHandler(std::function<void()> handler);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Asks the copy listening at `socketPath` to bring its window forward. True once it has answered
// that it did; false when nothing listens there or no answer came within timeoutMs.
bool RequestActivation(const std::string& socketPath, int timeoutMs = 2000);

}  // namespace ui
