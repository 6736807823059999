// The service's log of what it refused (connections over a user's limit, calls the policy does
// not allow, requests that end a connection): one line per user and kind of refusal per
// interval, and then how many more there were, so that no client can fill the journal.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace mbsensed {

class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kInterval{10};
  // Users with a line in the current interval beyond which the rest share one entry.
  static constexpr size_t kMaxUsers = 256;

  // `sink` receives each line without its line break; by default standard error, prefixed.
  explicit RefusalLog(std::function<void(const std::string&)> sink = nullptr);

  // Logs `line` at once when `uid` had no line of `kind` in the last interval; else counts it.
  void Note(uid_t uid, const std::string& kind, const std::string& line, Clock::time_point now);
  // Says how many were counted for each interval that has ended, and forgets those.
  void Flush(Clock::time_point now);
  // When the next interval with counted refusals ends.
  std::optional<Clock::time_point> NextFlush() const;

 private:
  struct Entry {
    Clock::time_point since;
    size_t suppressed = 0;
  };
  void Summarise(const std::pair<uid_t, std::string>& key, const Entry& entry);

  std::function<void(const std::string&)> m_sink;
  std::map<std::pair<uid_t, std::string>, Entry> m_entries;
};

}  // namespace mbsensed
