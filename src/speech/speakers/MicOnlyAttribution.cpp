#include "speech/speakers/MicOnlyAttribution.h"

#include "speech/speakers/ChannelFirstAttribution.h"
#include "speech/whisper/SegmentFilter.h"

#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>
#include <map>

namespace brevio {

namespace {

constexpr float kWordGap = 0.15f;
constexpr int kLanguageMinimumCharacters = 40;
constexpr long kVoiceBlock = 8000;
constexpr float kVoiceBlockLevel = 0.01f;
constexpr double kUserVoicedShare = 0.2;

int perceivedCharacters(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() > 0) ++count;
  return count;
}

DiarizedSpeaker speakerOverlappingMost(const DiarizationOutcome& outcome, float start, float end) {
  std::map<int, float> overlaps;
  for (const DiarizedTurn& turn : outcome.turns) {
    const float overlap = std::min(turn.end, end) - std::max(turn.start, start);
    if (overlap > 0) overlaps[turn.speaker] += overlap;
  }
  if (overlaps.empty()) return std::monostate{};
  const auto best = std::max_element(overlaps.begin(), overlaps.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  return best->first;
}

DiarizedSegment segmentOfWords(const QList<DiarizedWord>& words, const DiarizationOutcome& outcome) {
  DiarizedSegment segment;
  segment.id = QUuid::createUuid();
  segment.startTime = words.first().start;
  segment.endTime = words.last().end;
  segment.frameRate = 100;
  segment.speakerWords = words;
  QString text;
  for (const DiarizedWord& word : words) {
    // Recognizer words carry their own leading blank, punctuation none;
    // other words get one.
    if (!text.isEmpty() && !word.word.isEmpty() && !word.word.front().isSpace() && !joinsPrevious(word.word))
      text += QLatin1Char(' ');
    text += word.word;
  }
  segment.transcription = text;
  segment.speaker = speakerOverlappingMost(outcome, segment.startTime, segment.endTime);
  return segment;
}

}  // namespace

QList<DiarizedSegment> segmentsOfTurns(const DiarizationOutcome& outcome) {
  QList<DiarizedSegment> segments;
  for (const DiarizedTurn& turn : outcome.turns) {
    DiarizedSegment segment;
    segment.id = QUuid::createUuid();
    segment.speaker = turn.speaker;
    segment.startTime = turn.start;
    segment.endTime = turn.end;
    segment.frameRate = 100;
    segments.append(segment);
  }
  return segments;
}

QList<DiarizedSegment> attributeWordsToSpeakers(const QVector<TranscriptionResult>& results,
                                                const DiarizationOutcome& outcome) {
  QList<DiarizedSegment> segments;
  for (const TranscriptionResult& result : results) {
    for (const RecognizedSegment& recognized : result.segments) {
      QList<DiarizedWord> words;
      if (recognized.words.isEmpty()) {
        words.append({recognized.text, float(recognized.start), float(recognized.end)});
      } else {
        for (const RecognizedWord& word : recognized.words) words.append({word.word, float(word.start), float(word.end)});
      }
      QList<DiarizedWord> run;
      for (const DiarizedWord& word : words) {
        if (!run.isEmpty() && word.start - run.last().end > kWordGap) {
          segments.append(segmentOfWords(run, outcome));
          run.clear();
        }
        run.append(word);
      }
      if (!run.isEmpty()) segments.append(segmentOfWords(run, outcome));
    }
  }
  return segments;
}

QHash<int, QString> speakerLanguages(const QList<DiarizedSegment>& segments, const LanguageRecognizer& recognize) {
  std::map<int, QStringList> texts;
  for (const DiarizedSegment& segment : segments)
    if (const int* id = std::get_if<int>(&segment.speaker)) texts[*id].append(segment.transcription.value_or(QString()));
  QHash<int, QString> languages;
  for (const auto& [id, parts] : texts) {
    const QString joined = parts.join(QLatin1Char(' '));
    if (perceivedCharacters(joined) < kLanguageMinimumCharacters) continue;
    if (const auto language = recognize(joined)) languages.insert(id, *language);
  }
  return languages;
}

bool takeTurns(int a, int b, const QList<int>& ids) {
  int changes = 0;
  std::optional<int> previous;
  for (int id : ids) {
    if (id != a && id != b) continue;
    if (previous && *previous != id) ++changes;
    previous = id;
  }
  return changes >= 2;
}

std::optional<int> micSpeaker(const QList<DiarizedSegment>& segments, std::span<const float> mic) {
  if (mic.empty()) return std::nullopt;
  const long samples = static_cast<long>(mic.size());
  const long blocks = (samples + kVoiceBlock - 1) / kVoiceBlock;
  std::vector<bool> voiced(static_cast<std::size_t>(blocks));
  for (long b = 0; b < blocks; ++b)
    voiced[std::size_t(b)] = rms(mic, b * kVoiceBlock, std::min((b + 1) * kVoiceBlock, samples)) > kVoiceBlockLevel;
  std::map<int, std::pair<long, long>> tally;  // id → (voiced, total)
  for (const DiarizedSegment& segment : segments) {
    const int* id = std::get_if<int>(&segment.speaker);
    if (!id) continue;
    const long first = static_cast<long>(segment.startTime * 16000) / kVoiceBlock;
    const long last = std::max(first, static_cast<long>(segment.endTime * 16000) / kVoiceBlock);
    for (long b = std::max(first, 0L); b <= last && b < blocks; ++b) {
      auto& [voicedCount, total] = tally[*id];
      ++total;
      if (voiced[std::size_t(b)]) ++voicedCount;
    }
  }
  std::optional<int> best;
  double bestRatio = -1;
  for (const auto& [id, counts] : tally) {
    if (counts.first == 0) continue;
    const double ratio = double(counts.first) / double(std::max(counts.second, 1L));
    if (ratio > bestRatio) {
      bestRatio = ratio;
      best = id;
    }
  }
  if (best && bestRatio >= kUserVoicedShare) return best;
  return std::nullopt;
}

QSet<QUuid> segmentsLouderOnMic(const QList<DiarizedSegment>& segments, std::span<const float> mic,
                                std::span<const float> system) {
  QSet<QUuid> yours;
  const long length = static_cast<long>(std::min(mic.size(), system.size()));
  for (const DiarizedSegment& segment : segments) {
    const long first = std::clamp(static_cast<long>(segment.startTime * 16000), 0L, length);
    const long last = std::clamp(static_cast<long>(segment.endTime * 16000), first, length);
    if (last <= first) continue;
    if (rms(mic, first, last) > rms(system, first, last)) yours.insert(segment.id);
  }
  return yours;
}

QList<AttributedLine> micOnlyLines(const QList<DiarizedSegment>& segments, std::optional<int> you,
                                   const QSet<QUuid>& yours) {
  // With the user told apart by loudness, the remote clusters are numbered
  // in the order they first speak, so the note never starts at "Speaker 2".
  QHash<int, int> numbers;
  if (!yours.isEmpty()) {
    for (const DiarizedSegment& segment : segments) {
      const int* id = std::get_if<int>(&segment.speaker);
      if (id && !yours.contains(segment.id) && !numbers.contains(*id)) numbers.insert(*id, int(numbers.size()) + 1);
    }
  }
  QList<AttributedLine> lines;
  for (const DiarizedSegment& segment : segments) {
    const QString text = stripSpecialTokens(segment.transcription.value_or(QString()));
    if (text.isEmpty()) continue;
    QString label = QStringLiteral("Speaker ?");
    if (yours.contains(segment.id))
      label = QStringLiteral("You");
    else if (const int* id = std::get_if<int>(&segment.speaker))
      label = you && *id == *you ? QStringLiteral("You") : QStringLiteral("Speaker %1").arg(numbers.value(*id, *id + 1));
    if (!lines.isEmpty() && lines.last().speaker == label) {
      lines.last().text += QLatin1Char(' ') + text;
      lines.last().end = double(segment.endTime);
    } else {
      lines.append({label, text, double(segment.startTime), double(segment.endTime)});
    }
  }
  return lines;
}

}  // namespace brevio
