#include "dictation/pill/ScopeVoiceTracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brevio {

namespace {

constexpr std::size_t keptFrames = 64;
constexpr std::size_t keptRises = 8;
constexpr double trail = 0.12;
constexpr double jumpBehind = 0.22;
constexpr double sampleSlack = 0.005;

double unitClamp(double value) { return value > 0 ? std::min(value, 1.0) : 0.0; }

template <typename T>
void keepNewest(std::vector<T>& values, std::size_t count) {
  if (values.size() > count) values.erase(values.begin(), values.end() - std::ptrdiff_t(count));
}

}  // namespace

void ScopeVoiceTracker::reset() {
  m_frames.clear();
  m_rises.clear();
  m_playhead.reset();
  m_running = false;
}

void ScopeVoiceTracker::detectRise(double at, double level) {
  const double reference = at - 0.05;
  const Frame* earlier = nullptr;
  for (auto it = m_frames.rbegin(); it != m_frames.rend(); ++it) {
    if (it->at <= reference + sampleSlack) {
      earlier = &*it;
      break;
    }
  }
  if (!earlier || !(reference - earlier->at < 0.015) || !(level - earlier->level > 0.18)) return;
  if (!m_rises.empty() && at - m_rises.back() <= 0.12) return;
  m_rises.push_back(at);
}

void ScopeVoiceTracker::ingest(const std::vector<VoiceFrame>& frames) {
  const double newest = m_frames.empty() ? -std::numeric_limits<double>::infinity() : m_frames.back().at;
  std::size_t begin = frames.size();
  while (begin > 0 && frames[begin - 1].at > newest) --begin;
  for (std::size_t i = begin; i < frames.size(); ++i) {
    const VoiceFrame& input = frames[i];
    if (!std::isfinite(input.at)) continue;
    Frame frame{input.at, unitClamp(input.level), std::nullopt, unitClamp(input.hiss)};
    if (input.pitch && std::isfinite(*input.pitch)) frame.pitch = unitClamp(*input.pitch);
    if (!m_frames.empty()) detectRise(frame.at, frame.level);
    m_frames.push_back(frame);
  }
  keepNewest(m_frames, keptFrames);
  keepNewest(m_rises, keptRises);
}

std::optional<ScopeVoiceTracker::Frame> ScopeVoiceTracker::sample(double at) const {
  if (m_frames.empty() || at < m_frames.front().at - sampleSlack) return std::nullopt;
  for (auto it = m_frames.rbegin(); it != m_frames.rend(); ++it)
    if (it->at <= at + sampleSlack) return *it;
  return std::nullopt;
}

ScopeVoice ScopeVoiceTracker::voice(double dt) {
  if (m_frames.empty()) return {};
  const double first = m_frames.front().at;
  const double newest = m_frames.back().at;
  double candidate = 0;
  if (m_running) {
    candidate = m_playhead ? *m_playhead + dt : first;
  } else {
    candidate = first <= newest - trail ? newest - trail : first;
    m_running = newest - first >= trail;
  }
  m_lastJumped = newest - candidate > jumpBehind;
  if (m_lastJumped) candidate = newest - trail;
  m_lastHeld = candidate >= newest;
  m_playhead = std::min(newest, candidate);
  m_lastLag = newest - *m_playhead;

  ScopeVoice result;
  if (const std::optional<Frame> frame = sample(*m_playhead)) {
    result.level = frame->level;
    result.pitch = frame->pitch;
    result.hiss = frame->hiss;
  }
  for (auto it = m_rises.rbegin(); it != m_rises.rend(); ++it) {
    if (*it <= *m_playhead) {
      result.onset = std::exp(-(*m_playhead - *it) / 0.11);
      break;
    }
  }
  return result;
}

}  // namespace brevio
