/*
 * Thins out repeated lines: the first of a user and kind goes to the sink at once, and those that
 * follow within kInterval are only counted. The count goes out as one line when Note sees the same
 * key after the interval, or when Flush finds the interval over; NextFlush gives the time for
 * that.
 */
#include "refusal_log.h"

#include <cstdio>

namespace mbsensed {
namespace {

// The key of users beyond kMaxUsers.
constexpr uid_t kOtherUsers = static_cast<uid_t>(-2);

std::string WhoOf(uid_t uid) {
  return uid == kOtherUsers ? std::string("other users") : "uid " + std::to_string(uid);
}

}  // namespace

RefusalLog::RefusalLog(std::function<void(const std::string&)> sink) : m_sink(std::move(sink)) {
  if (!m_sink) {
    m_sink = [](const std::string& line) { std::fprintf(stderr, "mbsensed: %s\n", line.c_str()); };
  }
}

void RefusalLog::Note(uid_t uid, const std::string& kind, const std::string& line,
                      Clock::time_point now) {
  std::pair<uid_t, std::string> key{uid, kind};
  auto it = m_entries.find(key);
  // With the table full, a new key is counted under kOtherUsers with its kind kept; keys already
  // present go on as before.
  if (it == m_entries.end() && m_entries.size() >= kMaxUsers) {
    key.first = kOtherUsers;
    it = m_entries.find(key);
  }
  // The interval runs from the last line written, not the last one held back, so a steady stream
  // still shows up.
  if (it != m_entries.end() && now - it->second.since < kInterval) {
    ++it->second.suppressed;
    return;
  }
  if (it != m_entries.end()) {
    Summarise(it->first, it->second);
    it->second = {now, 0};
  } else {
    m_entries.emplace(key, Entry{now, 0});
  }
  m_sink(key.first == kOtherUsers ? line + " (and from other users)" : line);
}

void RefusalLog::Flush(Clock::time_point now) {
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (now - it->second.since < kInterval) {
      ++it;
      continue;
    }
    Summarise(it->first, it->second);
    it = m_entries.erase(it);
  }
}

std::optional<RefusalLog::Clock::time_point> RefusalLog::NextFlush() const {
  std::optional<Clock::time_point> next;
  for (const auto& [key, entry] : m_entries) {
    // An entry that held nothing back has no summary to write, so it sets no time.
    if (entry.suppressed == 0) continue;
    const Clock::time_point end = entry.since + kInterval;
    if (!next || end < *next) next = end;
  }
  return next;
}

void RefusalLog::Summarise(const std::pair<uid_t, std::string>& key, const Entry& entry) {
  if (entry.suppressed == 0) return;
  m_sink(std::to_string(entry.suppressed) + " more " + key.second + " of " + WhoOf(key.first) +
         " in " + std::to_string(kInterval.count()) + " s");
}

}  // namespace mbsensed
