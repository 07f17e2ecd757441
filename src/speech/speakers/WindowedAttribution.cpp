#include "speech/speakers/WindowedAttribution.h"

#include "platform/speech/SpeakerDiarizer.h"
#include "platform/speech/SpeechFrames.h"
#include "platform/speech/VoiceActivity.h"
#include "platform/speech/VoiceEmbedding.h"

#include <QRegularExpression>

#include <algorithm>

namespace brevio {

QVector<TranscriptionResult> resultsWithin(const QVector<TranscriptionResult>& results, double from, double to) {
  QVector<TranscriptionResult> within;
  for (const TranscriptionResult& result : results) {
    TranscriptionResult kept = result;
    kept.segments.clear();
    for (RecognizedSegment segment : result.segments) {
      if (segment.start < from || segment.start >= to) continue;
      segment.start -= from;
      segment.end -= from;
      for (RecognizedWord& word : segment.words) {
        word.start -= from;
        word.end -= from;
      }
      kept.segments.push_back(std::move(segment));
    }
    if (!kept.segments.isEmpty()) within.push_back(std::move(kept));
  }
  return within;
}

bool isNumberedSpeaker(const QString& speaker) {
  static const QRegularExpression kNumbered(QStringLiteral(R"(^Speaker \d+$)"));
  return kNumbered.match(speaker).hasMatch();
}

QMap<QString, std::vector<float>> voicesOfSpeakers(std::span<const float> samples, const QList<AttributedLine>& lines) {
  const SpeechFrames frames = analyseSpeech(samples);
  const std::vector<bool> voiced = voicedFrames(frames);
  QMap<QString, std::vector<float>> sums;
  for (const AttributedLine& line : lines) {
    if (!isNumberedSpeaker(line.speaker)) continue;
    std::vector<float>& sum = sums[line.speaker];
    const int first = frames.frameAt(line.start);
    const int end = std::min(frames.count, frames.frameAt(line.end));
    if (end <= first) continue;
    const std::vector<float> voice = voiceEmbedding(samples, frames, voiced, first, end);
    if (voice.empty()) continue;
    if (sum.empty()) sum.assign(voice.size(), 0.0f);
    for (std::size_t i = 0; i < voice.size(); ++i) sum[i] += voice[i];
  }
  QMap<QString, std::vector<float>> voices;
  for (auto it = sums.begin(); it != sums.end(); ++it) voices.insert(it.key(), unitLength(it.value()));
  return voices;
}

QList<AttributedLine> joinWindows(const QList<WindowAttribution>& windows, float threshold) {
  // Every numbered speaker of every window, with its voice when it has one.
  struct Voice {
    qsizetype window;
    QString speaker;
  };
  std::vector<Voice> voices;
  std::vector<std::vector<float>> vectors;
  for (qsizetype w = 0; w < windows.size(); ++w) {
    for (auto it = windows[w].voices.begin(); it != windows[w].voices.end(); ++it) {
      if (it.value().empty()) continue;
      voices.push_back({w, it.key()});
      vectors.push_back(it.value());
    }
  }
  const std::vector<int> groups = vectors.empty() ? std::vector<int>() : clusterByAverageLinkage(vectors, threshold, std::nullopt);
  QMap<std::pair<qsizetype, QString>, int> groupOf;
  for (std::size_t i = 0; i < voices.size(); ++i) groupOf.insert({voices[i].window, voices[i].speaker}, groups[i]);

  QList<AttributedLine> joined;
  QMap<int, int> numberOfGroup;
  QMap<std::pair<qsizetype, QString>, int> numberOfLoner;
  int next = 1;
  for (qsizetype w = 0; w < windows.size(); ++w) {
    for (AttributedLine line : windows[w].lines) {
      line.start += windows[w].offset;
      line.end += windows[w].offset;
      if (isNumberedSpeaker(line.speaker)) {
        const std::pair<qsizetype, QString> key{w, line.speaker};
        int number = 0;
        if (groupOf.contains(key)) {
          const int group = groupOf.value(key);
          if (!numberOfGroup.contains(group)) numberOfGroup.insert(group, next++);
          number = numberOfGroup.value(group);
        } else {
          if (!numberOfLoner.contains(key)) numberOfLoner.insert(key, next++);
          number = numberOfLoner.value(key);
        }
        line.speaker = QStringLiteral("Speaker %1").arg(number);
      }
      joined.push_back(std::move(line));
    }
  }
  return joined;
}

}  // namespace brevio
