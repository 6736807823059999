// The history of each reading's value.
#include "reading_history.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace readings {
namespace {

// Keeps two records per reading: a ring of recent values, one per time step, and a coarse line of
// averages over the whole run. Each Add finds or creates the reading's track, turns the time into
// a step number counted from the track's first value, fills skipped steps with NaN and then feeds
// the averages. Times are expected to move forward, since a value for a step already filled does
// not enter the ring.
constexpr float kGap = std::numeric_limits<float>::quiet_NaN();

}  // namespace

std::vector<float> History::Track::Values() const {
  std::vector<float> values;
  values.reserve(m_count);
  for (size_t i = 0; i < m_count; ++i) values.push_back(At(i));
  return values;
}

void History::Track::Push(float value, size_t capacity) {
  // While the ring grows, m_head stays 0. For 3600 steps it reserves 64, 128 and so on to 2048,
  // then 3600.
  if (m_ring.size() < capacity) {
    // Grown to the window and no further, so a reading seen briefly costs little.
    if (m_ring.size() == m_ring.capacity())
      m_ring.reserve(std::min(capacity, std::max<size_t>(64, m_ring.size() * 2)));
    m_ring.push_back(value);
    ++m_count;
    return;
  }
  // In a full ring m_count equals its size, so this index is m_head itself.
  m_ring[(m_head + m_count) % m_ring.size()] = value;  // over the oldest
  m_head = (m_head + 1) % m_ring.size();
}

void History::Track::Add(float value, bool readable, Clock::time_point now, size_t capacity) {
  if (readable) {
    lowest = std::min(lowest, static_cast<double>(value));
    highest = std::max(highest, static_cast<double>(value));
  }
  // Division drops the fraction: with 1 s steps, 2.9 s after the origin is slot 2.
  const int64_t slot = now < m_origin ? 0 : (now - m_origin) / m_step;
  if (m_count == 0) {
    m_firstSlot = m_lastSlot = slot;
    Push(value, capacity);
  } else if (slot > m_lastSlot) {
    // Steps without a pass are gaps; more than a window of them leaves only gaps behind.
    const int64_t gaps = std::min<int64_t>(slot - m_lastSlot - 1, static_cast<int64_t>(capacity));
    // From last slot 10 to slot 14, three gaps go in before the value.
    for (int64_t i = 0; i < gaps; ++i) Push(kGap, capacity);
    Push(value, capacity);
    m_lastSlot = slot;
    m_firstSlot = m_lastSlot - static_cast<int64_t>(m_count) + 1;
  }
  // Runs even when the slot was already filled, so the averages include values the ring leaves
  // out.
  AddToWholeRun(value, readable, now);
}

void History::Track::AddToWholeRun(float value, bool readable, Clock::time_point now) {
  // Closes the spans that ended before now; at kWholeRunPoints the values pair up into spans
  // twice as long.
  while (now >= WholeRunTime(m_wholeRun.size() + 1)) {
    // A span with no readable value becomes a gap, which also avoids dividing by zero. After a
    // long pause the first turn closes the pending sum and later turns add gaps.
    m_wholeRun.push_back(m_spanCount == 0 ? kGap : static_cast<float>(m_spanSum / m_spanCount));
    m_spanSum = 0;
    m_spanCount = 0;
    if (m_wholeRun.size() < kWholeRunPoints) continue;
    std::vector<float> paired;
    paired.reserve(kWholeRunPoints);
    for (size_t i = 0; i + 1 < m_wholeRun.size(); i += 2) {
      const float a = m_wholeRun[i], b = m_wholeRun[i + 1];
      // A gap stays a gap only where both halves were gaps.
      paired.push_back(std::isnan(a) ? b : std::isnan(b) ? a : (a + b) / 2);
    }
    // 720 one-minute points become 360 of two minutes, covering the same 720 minutes, so the next
    // span starts where the last ended.
    m_wholeRun = std::move(paired);
    m_span *= 2;
  }
  if (!readable) return;
  m_spanSum += value;
  ++m_spanCount;
}

// The two lower bounds prevent a division by zero. m_capacity uses m_step, which is declared, and
// so initialised, before it.
History::History(Clock::duration window, size_t maxSamples)
    : m_window(window),
      m_step(std::max<Clock::duration>(window / static_cast<long>(std::max<size_t>(maxSamples, 1)),
                                       Clock::duration(1))),
      m_capacity(std::max<size_t>(static_cast<size_t>(window / m_step), 1)) {}

void History::Add(std::string_view chip, std::string_view feature, std::optional<double> value,
                  Clock::time_point now) {
  const bool readable = value && std::isfinite(*value);
  auto it = m_tracks.find(std::pair<std::string_view, std::string_view>(chip, feature));
  if (it == m_tracks.end()) {
    if (!readable) return;  // a track begins with a value
    it = m_tracks.emplace(std::pair(std::string(chip), std::string(feature)), Track{}).first;
    Track& t = it->second;
    // Seeded from the value, as the default 0 would remain the lowest of a reading that starts at
    // 40.
    t.lowest = t.highest = *value;
    t.m_origin = now;
    t.m_step = m_step;
    // Must be set before the first Add: with a zero span, AddToWholeRun's loop would not end.
    t.m_span = kFirstWholeRunSpan;
  }
  it->second.Add(readable ? static_cast<float>(*value) : kGap, readable, now, m_capacity);
}

// A reading absent from a pass adds nothing now; its gaps are filled in when it returns.
void History::Add(const readings::Sample& sample) {
  for (const ChipSample& c : sample.chips)
    for (const SampleReading& r : c.readings)
      if (r.graphed) Add(r.key.chip, r.key.feature, r.value, sample.time);
}

void History::Add(const std::vector<kernel::Chip>& chips, Clock::time_point now) {
  for (const kernel::Chip& chip : chips)
    for (const kernel::Feature& f : chip.features) Add(chip.name, f.name, PrimaryValue(f), now);
}

// Adding other tracks leaves the returned pointer valid, as map nodes do not move.
const History::Track* History::Find(std::string_view chip, std::string_view feature) const {
  auto it = m_tracks.find(std::pair<std::string_view, std::string_view>(chip, feature));
  return it == m_tracks.end() ? nullptr : &it->second;
}

}  // namespace readings
