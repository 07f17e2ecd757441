#include "speech/speakers/ChannelFirstAttribution.h"

#include "audio/EchoAttribution.h"
#include "speech/whisper/SegmentFilter.h"

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr long kVoiceBlock = 8000;
constexpr float kVoiceBlockLevel = 0.01f;
constexpr float kSilentLevel = 0.003f;
constexpr float kFlipPause = 0.3f;
constexpr float kFlipLoudness = 1.5f;

enum class Channel { mic, system };

struct SampleSpan {
  long from = 0;
  long to = 0;
};

SampleSpan sampleSpan(const AttributedWord& word, int rate, long common) {
  long from = std::min(static_cast<long>(word.start * float(rate)), common);
  if (from < 1) from = 0;
  long to = std::min(static_cast<long>(word.end * float(rate)), common);
  return {from, std::max(to, from)};
}

std::vector<Channel> decideChannels(const QList<AttributedWord>& words, std::span<const float> mic,
                                    std::span<const float> system, int rate) {
  const long common = static_cast<long>(std::min(mic.size(), system.size()));
  const EchoAttribution echo(mic.first(static_cast<std::size_t>(common)),
                             system.first(static_cast<std::size_t>(common)));
  std::vector<Channel> decisions;
  Channel running = Channel::system;
  for (const AttributedWord& word : words) {
    const SampleSpan span = sampleSpan(word, rate, common);
    const float m = echo.micLevel(span.from, span.to);
    if (span.to > span.from) {
      const float s = rms(system, span.from, span.to);
      if (std::max(m, s) >= kSilentLevel) running = m > s ? Channel::mic : Channel::system;
    } else if (m >= kSilentLevel) {
      running = Channel::mic;
    }
    decisions.push_back(running);
  }
  return decisions;
}

// A lone word flipped between two of the other channel is usually crosstalk,
// unless a pause sets it apart or it is clearly louder on the microphone.
std::vector<Channel> smoothFlips(const std::vector<Channel>& raw, const QList<AttributedWord>& words,
                                 std::span<const float> mic, int rate, long common) {
  std::vector<Channel> smoothed = raw;
  if (raw.size() < 3) return smoothed;
  const auto micLevel = [&](std::size_t i) {
    const SampleSpan span = sampleSpan(words[qsizetype(i)], rate, common);
    return rms(mic, span.from, span.to);
  };
  for (std::size_t i = 0; i + 2 < raw.size(); ++i) {
    if (raw[i] != raw[i + 2] || raw[i + 1] == raw[i]) continue;
    const AttributedWord& a = words[qsizetype(i)];
    const AttributedWord& b = words[qsizetype(i + 1)];
    const AttributedWord& c = words[qsizetype(i + 2)];
    const bool paused = b.start - a.end > kFlipPause || c.start - b.end > kFlipPause;
    const bool louder = micLevel(i + 1) > kFlipLoudness * std::max(micLevel(i), micLevel(i + 2));
    if (!paused && !louder) smoothed[i + 1] = raw[i];
  }
  return smoothed;
}

// The words come in the order they were said. Sorting them by their times
// would interleave two windows whose stamps overlap at a seam; a word stamped
// before the one said ahead of it starts where that one starts instead.
void keepInTimeOrder(QList<AttributedWord>& words) {
  for (qsizetype i = 1; i < words.size(); ++i) {
    words[i].start = std::max(words[i].start, words[i - 1].start);
    words[i].end = std::max(words[i].end, words[i].start);
  }
}

QList<DiarizedSegment> singleSpeakerSegments(const QList<DiarizedSegment>& segments) {
  QList<DiarizedSegment> kept;
  for (const DiarizedSegment& segment : segments)
    if (std::holds_alternative<int>(segment.speaker)) kept.append(segment);
  std::stable_sort(kept.begin(), kept.end(),
                   [](const DiarizedSegment& a, const DiarizedSegment& b) { return a.startTime < b.startTime; });
  return kept;
}

QStringList remoteLabels(const QList<AttributedWord>& words, const std::vector<Channel>& channels,
                         const QList<DiarizedSegment>& segments) {
  const QList<DiarizedSegment> kept = singleSpeakerSegments(segments);
  int current = kept.isEmpty() ? 1 : std::get<int>(kept.first().speaker) + 1;
  qsizetype cursor = 0;
  QStringList labels;
  for (qsizetype i = 0; i < words.size(); ++i) {
    const AttributedWord& word = words[i];
    if (channels[std::size_t(i)] == Channel::mic) {
      labels.append(QStringLiteral("You"));
      continue;
    }
    while (cursor < kept.size() && kept[cursor].endTime < word.start) ++cursor;
    float bestOverlap = 0;
    const DiarizedSegment* best = nullptr;
    for (qsizetype k = cursor; k < kept.size() && kept[k].startTime <= word.end; ++k) {
      const float overlap = std::min(kept[k].endTime, word.end) - std::max(kept[k].startTime, word.start);
      if (overlap > bestOverlap) {
        bestOverlap = overlap;
        best = &kept[k];
      }
    }
    if (best) current = std::get<int>(best->speaker) + 1;
    labels.append(QStringLiteral("Speaker %1").arg(current));
  }
  return labels;
}

}  // namespace

bool joinsPrevious(const QString& rawWord) {
  if (rawWord.isEmpty() || rawWord.front().isSpace()) return false;
  return !rawWord.front().isLetterOrNumber() && !rawWord.startsWith(QLatin1String("<|"));
}

QList<AttributedWord> transcriptWords(const QVector<TranscriptionResult>& results) {
  QVector<RecognizedSegment> segments;
  for (const TranscriptionResult& result : results) segments += result.segments;
  QList<AttributedWord> words;
  for (const RecognizedSegment& segment : dropNonSpeechSegments(segments, QStringLiteral("call transcript"))) {
    if (segment.words.isEmpty()) {
      const QString text = stripSpecialTokens(segment.text);
      if (!text.isEmpty())
        words.append({text, static_cast<float>(segment.start), static_cast<float>(segment.end)});
      continue;
    }
    for (const RecognizedWord& word : segment.words) {
      const QString text = stripSpecialTokens(word.word);
      if (!text.isEmpty())
        words.append({text, static_cast<float>(word.start), static_cast<float>(word.end), joinsPrevious(word.word)});
    }
  }
  return words;
}

QVector<float> residualTrack(std::span<const float> mix, std::span<const float> mic) {
  const std::size_t n = std::min(mix.size(), mic.size());
  QVector<float> out(static_cast<qsizetype>(n));
  for (std::size_t i = 0; i < n; ++i) out[qsizetype(i)] = std::clamp(mix[i] - mic[i], -1.0f, 1.0f);
  return out;
}

float rms(std::span<const float> samples, long from, long to) {
  from = std::clamp(from, 0L, static_cast<long>(samples.size()));
  to = std::clamp(to, from, static_cast<long>(samples.size()));
  if (to == from) return 0;
  double sum = 0;
  for (long i = from; i < to; ++i) sum += double(samples[std::size_t(i)]) * double(samples[std::size_t(i)]);
  return static_cast<float>(std::sqrt(sum / double(to - from)));
}

double voicedSeconds(std::span<const float> samples, int sampleRate) {
  const long n = static_cast<long>(samples.size());
  long voiced = 0;
  for (long at = 0; at < n; at += kVoiceBlock)
    if (rms(samples, at, std::min(at + kVoiceBlock, n)) > kVoiceBlockLevel) ++voiced;
  return double(voiced * kVoiceBlock) / sampleRate;
}

QList<AttributedLine> channelFirstLines(QList<AttributedWord> words, const QList<DiarizedSegment>& segments,
                                        std::span<const float> mic, std::span<const float> system, int sampleRate) {
  if (words.isEmpty()) return {};
  keepInTimeOrder(words);
  const long common = static_cast<long>(std::min(mic.size(), system.size()));
  const std::vector<Channel> raw = decideChannels(words, mic, system, sampleRate);
  const std::vector<Channel> channels = smoothFlips(raw, words, mic, sampleRate, common);
  const QStringList labels = remoteLabels(words, channels, segments);

  QList<AttributedLine> lines;
  QString texts;
  AttributedLine turn;
  const auto close = [&] {
    const QString text = stripSpecialTokens(texts);
    if (!text.isEmpty()) lines.append({turn.speaker, text, turn.start, turn.end});
  };
  for (qsizetype i = 0; i < words.size(); ++i) {
    if (i == 0 || labels[i] != turn.speaker) {
      if (i > 0) close();
      turn = {labels[i], QString(), double(words[i].start), double(words[i].end)};
      texts.clear();
    }
    if (!texts.isEmpty() && !words[i].joinsPrevious) texts += QLatin1Char(' ');
    texts += words[i].text;
    turn.end = double(words[i].end);
  }
  close();
  return lines;
}

}  // namespace brevio
