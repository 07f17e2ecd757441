#include "platform/speech/SpeakerDiarizer.h"

#include "platform/speech/SpeechFrames.h"
#include "platform/speech/VoiceActivity.h"
#include "platform/speech/VoiceEmbedding.h"
#include "platform/speech/VoiceGaussian.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace brevio {

namespace {

// Windows long enough to carry a voice, short enough to sit inside one turn.
// A window's Gaussian also carries the sounds it holds; in 1.5 s windows
// those outweighed the voice, and a voice reading on for minutes split into
// groups by what it said. Three seconds hold enough sounds for the voice to
// show through (measured on espeak-ng calls: at 1.5 s a man and a woman
// reading on for two minutes gave 8 speakers, at 3 s 2).
constexpr double kWindowSeconds = 3.0;
constexpr double kHopSeconds = 1.5;
// Pauses between turns of one speaker shorter than this stay inside the turn.
constexpr double kTurnBridgeSeconds = 0.3;
// Clustering costs the cube of the number of windows; beyond this many, an
// evenly spread sample is clustered and every window joins the voice it
// fits best.
constexpr std::size_t kMostClustered = 400;

struct Window {
  int first = 0;  // frames
  int end = 0;
  std::vector<float> embedding;
  VoiceGaussian voice;
};

Window window(std::span<const float> samples, const SpeechFrames& frames, const std::vector<bool>& voiced, int first,
              int end) {
  return {first, end, voiceEmbedding(samples, frames, voiced, first, end), voiceGaussian(frames, voiced, first, end)};
}

std::vector<Window> speechWindows(std::span<const float> samples, const SpeechFrames& frames, const std::vector<bool>& voiced,
                                  const std::vector<VoicedSpan>& spans) {
  const int length = static_cast<int>(std::lround(kWindowSeconds / SpeechFrames::kSecondsPerFrame));
  const int hop = static_cast<int>(std::lround(kHopSeconds / SpeechFrames::kSecondsPerFrame));
  std::vector<Window> windows;
  for (const VoicedSpan& span : spans) {
    const int first = frames.frameAt(span.start);
    const int end = std::max(first + 1, frames.frameAt(span.end));
    if (end - first <= length) {
      windows.push_back(window(samples, frames, voiced, first, end));
      continue;
    }
    for (int at = first;; at += hop) {
      const int stop = std::min(at + length, end);
      // A short tail joins the window before it rather than standing alone.
      const int windowStart = stop - at < length / 2 ? std::max(first, stop - length) : at;
      windows.push_back(window(samples, frames, voiced, windowStart, stop));
      if (stop >= end) break;
    }
  }
  return windows;
}

std::vector<float> meanDirection(const std::vector<std::vector<float>>& members) {
  std::vector<float> sum;
  for (const auto& v : members) {
    if (sum.empty()) sum.assign(v.size(), 0.0f);
    for (std::size_t i = 0; i < v.size(); ++i) sum[i] += v[i];
  }
  return unitLength(sum);
}

std::vector<int> labelWindows(const std::vector<VoiceGaussian>& voices, const VoiceJoinRule& rule,
                              std::optional<int> groupCount) {
  if (voices.size() <= kMostClustered) return clusterVoices(voices, rule, groupCount);
  std::vector<VoiceGaussian> sample;
  for (std::size_t k = 0; k < kMostClustered; ++k) sample.push_back(voices[k * voices.size() / kMostClustered]);
  const std::vector<int> sampleLabels = clusterVoices(sample, rule, groupCount);
  const int groups = *std::max_element(sampleLabels.begin(), sampleLabels.end()) + 1;
  std::vector<VoiceGaussian> found(static_cast<std::size_t>(groups));
  for (std::size_t k = 0; k < sample.size(); ++k) found[static_cast<std::size_t>(sampleLabels[k])].add(sample[k]);
  std::vector<int> labels(voices.size(), 0);
  for (std::size_t i = 0; i < voices.size(); ++i) {
    double closest = std::numeric_limits<double>::infinity();
    for (std::size_t g = 0; g < found.size(); ++g) {
      const double apart = joinRatio(voices[i], found[g]);
      if (apart < closest) {
        closest = apart;
        labels[i] = static_cast<int>(g);
      }
    }
  }
  return labels;
}

}  // namespace

std::vector<int> clusterByAverageLinkage(const std::vector<std::vector<float>>& vectors, float threshold,
                                         std::optional<int> groupCount) {
  const std::size_t n = vectors.size();
  std::size_t live = n;
  std::vector<std::vector<std::size_t>> groups(n);
  for (std::size_t i = 0; i < n; ++i) groups[i] = {i};
  std::vector<std::vector<double>> pair(n, std::vector<double>(n, 0));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) pair[i][j] = pair[j][i] = cosineDistance(vectors[i], vectors[j]);
  // Linkage between live groups, kept up to date with the Lance–Williams rule.
  std::vector<std::vector<double>> link = pair;
  std::vector<bool> alive(n, true);
  for (;;) {
    double best = std::numeric_limits<double>::infinity();
    std::size_t a = 0, b = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (!alive[i]) continue;
      for (std::size_t j = i + 1; j < n; ++j) {
        if (alive[j] && link[i][j] < best) {
          best = link[i][j];
          a = i;
          b = j;
        }
      }
    }
    const bool wanted = groupCount ? live > static_cast<std::size_t>(std::max(*groupCount, 1)) : best < threshold;
    if (!wanted || !std::isfinite(best)) break;
    --live;
    const double na = double(groups[a].size()), nb = double(groups[b].size());
    for (std::size_t k = 0; k < n; ++k) {
      if (!alive[k] || k == a || k == b) continue;
      link[a][k] = link[k][a] = (na * link[a][k] + nb * link[b][k]) / (na + nb);
    }
    groups[a].insert(groups[a].end(), groups[b].begin(), groups[b].end());
    groups[b].clear();
    alive[b] = false;
  }
  std::vector<int> labels(n, -1);
  int next = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (labels[i] >= 0) continue;
    const auto owner = std::find_if(groups.begin(), groups.end(), [i](const auto& g) {
      return std::find(g.begin(), g.end(), i) != g.end();
    });
    for (std::size_t member : *owner) labels[member] = next;
    ++next;
  }
  return labels;
}

DiarizationOutcome LocalSpeakerDiarizer::diarize(std::span<const float> samples,
                                                 const DiarizationRequest& request) const {
  DiarizationOutcome outcome;
  const SpeechFrames frames = analyseSpeech(samples);
  const std::vector<bool> voiced = voicedFrames(frames);
  const auto spans = voicedSpans(frames, voiced, request.minActiveOffset);
  std::vector<Window> windows = speechWindows(samples, frames, voiced, spans);
  std::vector<std::vector<float>> embedded;
  std::vector<VoiceGaussian> voices;
  std::vector<std::size_t> embeddedIndex;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    if (windows[i].embedding.empty()) continue;
    embedded.push_back(windows[i].embedding);
    voices.push_back(std::move(windows[i].voice));
    embeddedIndex.push_back(i);
  }
  if (embedded.empty()) return outcome;
  const std::optional<int> fixedCount =
      request.speakerCount && *request.speakerCount > 0 ? request.speakerCount : std::nullopt;
  const std::vector<int> labels = labelWindows(voices, m_rule, fixedCount);
  const int clusters = *std::max_element(labels.begin(), labels.end()) + 1;
  // Every frame of a window takes the window's label; where windows overlap
  // the one whose middle lies nearer wins.
  std::vector<int> frameLabel(static_cast<std::size_t>(frames.count), -1);
  std::vector<double> frameDistance(static_cast<std::size_t>(frames.count), std::numeric_limits<double>::infinity());
  for (std::size_t k = 0; k < embeddedIndex.size(); ++k) {
    const Window& w = windows[embeddedIndex[k]];
    const double middle = 0.5 * (w.first + w.end);
    for (int f = w.first; f < w.end; ++f) {
      const auto fi = static_cast<std::size_t>(f);
      if (!voiced[fi]) continue;
      const double distance = std::abs(f - middle);
      if (distance < frameDistance[fi]) {
        frameDistance[fi] = distance;
        frameLabel[fi] = labels[k];
      }
    }
  }
  // Voiced frames of windows too thin to embed take the nearest labelled frame.
  for (std::size_t f = 0; f < frameLabel.size(); ++f) {
    if (!voiced[f] || frameLabel[f] >= 0) continue;
    for (std::size_t d = 1; d < frameLabel.size(); ++d) {
      if (f >= d && frameLabel[f - d] >= 0) {
        frameLabel[f] = frameLabel[f - d];
        break;
      }
      if (f + d < frameLabel.size() && frameLabel[f + d] >= 0) {
        frameLabel[f] = frameLabel[f + d];
        break;
      }
    }
  }
  // Turns, numbered by first appearance.
  std::vector<int> renumber(static_cast<std::size_t>(clusters), -1);
  int speakers = 0;
  const double bridge = kTurnBridgeSeconds;
  for (std::size_t f = 0; f < frameLabel.size();) {
    if (frameLabel[f] < 0) {
      ++f;
      continue;
    }
    const int label = frameLabel[f];
    std::size_t end = f;
    while (end < frameLabel.size() && frameLabel[end] == label) ++end;
    int& id = renumber[static_cast<std::size_t>(label)];
    if (id < 0) id = speakers++;
    const auto start = static_cast<float>(double(f) * SpeechFrames::kSecondsPerFrame);
    const auto stop = static_cast<float>(double(end) * SpeechFrames::kSecondsPerFrame);
    if (!outcome.turns.isEmpty() && outcome.turns.last().speaker == id && start - outcome.turns.last().end <= bridge)
      outcome.turns.last().end = stop;
    else
      outcome.turns.append({id, start, stop});
    f = end;
  }
  outcome.speakerCount = speakers;
  std::vector<std::vector<std::vector<float>>> members(static_cast<std::size_t>(speakers));
  for (std::size_t k = 0; k < embedded.size(); ++k) {
    const int id = renumber[static_cast<std::size_t>(labels[k])];
    if (id >= 0) members[static_cast<std::size_t>(id)].push_back(embedded[k]);
  }
  for (const auto& group : members) outcome.centroids.push_back(meanDirection(group));
  return outcome;
}

}  // namespace brevio
