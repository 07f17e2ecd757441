#include "speech/whisper/SegmentFilter.h"

#include "platform/core/Log.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace brevio {

BREVIO_LOG_CATEGORY(lcSegmentFilter, "SegmentFilter")

namespace {

// The subtitle community whose credit line the models reproduce over silence.
constexpr const char* kHallucinationPhrases[] = {"amara.org", "thanks for watching", "thank you for watching",
                                                 "subtitle", "untertitel"};

bool isMusicSymbol(char32_t c) { return c == 0x266A || c == 0x266B || c == 0x266C || c == 0x1F3B5 || c == 0x1F3B6; }

std::optional<QChar> closingMark(QChar opening) {
  switch (opening.unicode()) {
    case u'[': return QChar(u']');
    case u'(': return QChar(u')');
    case u'{': return QChar(u'}');
    case u'<': return QChar(u'>');
    case u'*': return QChar(u'*');
    default: return std::nullopt;
  }
}

const QRegularExpression& specialTokenPattern() {
  static const QRegularExpression pattern(QStringLiteral("<\\|[^>]*\\|>"));
  return pattern;
}

const QRegularExpression& whiteSpacePattern() {
  static const QRegularExpression pattern(QStringLiteral("\\s+"));
  return pattern;
}

// The decoding options' log-probability threshold: below it a window's text is
// a guess.
constexpr float kConfidentLogProbability = -1.0f;

enum class Decision { Keep, KeepEmpty, Drop };

// A window the model took for silence still holds speech when the decoder read
// it with confidence, as the engine's own silence rule has it, and the text
// reads like speech: several words, none of the phrases invented over noise.
bool readConfidently(const RecognizedSegment& segment, const QString& cleaned) {
  return segment.avgLogprob > kConfidentLogProbability && looksLikeRealSpeech(cleaned);
}

Decision decide(const RecognizedSegment& segment) {
  // A probability that is not a number reads as low.
  const float noSpeech = std::isnan(segment.noSpeechProb) ? 0.0f : segment.noSpeechProb;
  const QString cleaned = stripSpecialTokens(segment.text);
  if (noSpeech > 0.6f && !readConfidently(segment, cleaned)) return Decision::Drop;
  if (noSpeech > 0.3f && isRepetitionLoop(cleaned, 3)) return Decision::Drop;
  if (cleaned.isEmpty()) return Decision::KeepEmpty;
  if (isNonSpeechAnnotation(cleaned)) return Decision::Drop;
  if (isRepetitionLoop(cleaned, 5)) return Decision::Drop;
  if (degenerateTextReason(cleaned)) return Decision::Drop;
  return Decision::Keep;
}

struct Tally {
  qint64 dropped = 0;
  qint64 examined = 0;
  std::optional<QString> example;

  void count(const RecognizedSegment& segment, bool drop) {
    ++examined;
    if (!drop) return;
    ++dropped;
    if (!example) example = segment.text;
  }

  void log(const std::optional<QString>& source) const {
    if (!source || dropped == 0) return;
    const QString sample = example->left(60);
    qCInfo(lcSegmentFilter).noquote() << QStringLiteral("%1: dropped %2 non-speech segment(s) of %3, example (%4 chars):")
                                             .arg(*source)
                                             .arg(dropped)
                                             .arg(examined)
                                             .arg(example->size())
                                      << Masked(sample);
  }
};

QVector<RecognizedSegment> keptSegments(const QVector<RecognizedSegment>& segments, Tally& tally) {
  QVector<RecognizedSegment> kept;
  kept.reserve(segments.size());
  for (const RecognizedSegment& segment : segments) {
    const bool drop = decide(segment) == Decision::Drop;
    tally.count(segment, drop);
    if (!drop) kept.push_back(segment);
  }
  return kept;
}

}  // namespace

QString stripSpecialTokens(const QString& text) {
  QString cleaned = text;
  cleaned.replace(specialTokenPattern(), QStringLiteral(" "));
  cleaned.replace(whiteSpacePattern(), QStringLiteral(" "));
  return cleaned.trimmed();
}

std::optional<QString> degenerateTextReason(const QString& text) {
  QString compact = text.trimmed();
  compact.remove(whiteSpacePattern());
  const QList<uint> characters = compact.toUcs4();
  const qsizetype count = characters.size();
  if (count < 12) return std::nullopt;
  qsizetype alphanumeric = 0;
  QSet<uint> distinct;
  for (uint c : characters) {
    const auto ch = static_cast<char32_t>(c);
    if (QChar::isLetterOrNumber(ch)) ++alphanumeric;
    distinct.insert(c);
  }
  if (alphanumeric * 2 < count)
    return QStringLiteral("punctuation loop (%1 of %2 characters are letters or digits)").arg(alphanumeric).arg(count);
  if (distinct.size() <= 3)
    return QStringLiteral("repetition loop (%1 distinct characters over %2)").arg(distinct.size()).arg(count);
  return std::nullopt;
}

bool isRepetitionLoop(const QString& text, int minWords) {
  const QStringList words = normalizedWords(text);
  if (words.size() < std::max(minWords, 3)) return false;
  qsizetype longest = 1;
  qsizetype run = 1;
  for (qsizetype i = 1; i < words.size(); ++i) {
    run = words[i] == words[i - 1] ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  if (longest < 3) return false;
  return static_cast<double>(longest) / static_cast<double>(words.size()) > 0.6;
}

bool isNonSpeechAnnotation(const QString& cleanedText) {
  bool hasMusic = false;
  QString rest;
  for (char32_t c : cleanedText.toUcs4()) {
    if (isMusicSymbol(c)) {
      hasMusic = true;
    } else {
      rest += QString::fromUcs4(&c, 1);
    }
  }
  rest = rest.trimmed();
  if (rest.isEmpty()) return hasMusic;
  if (hasMusic) return normalizedWords(rest).size() < 13;
  static const QString trailing = QStringLiteral(".,!?;:");
  while (!rest.isEmpty() && trailing.contains(rest.back())) rest.chop(1);
  if (rest.isEmpty()) return false;
  const std::optional<QChar> closing = closingMark(rest.front());
  if (!closing) return false;
  if (rest.size() < 2) return false;
  if (rest.back() != *closing) return false;
  const QChar opening = rest.front();
  const QString inner = rest.mid(1, rest.size() - 2).trimmed();
  if (inner.isEmpty()) return false;
  if (inner.contains(opening) || inner.contains(*closing)) return false;
  return normalizedWords(inner).size() < 7;
}

QVector<RecognizedSegment> dropNonSpeechSegments(const QVector<RecognizedSegment>& segments,
                                                 const std::optional<QString>& source) {
  Tally tally;
  QVector<RecognizedSegment> kept = keptSegments(segments, tally);
  tally.log(source);
  return kept;
}

QVector<TranscriptionResult> dropNonSpeechSegments(const QVector<TranscriptionResult>& results,
                                                   const std::optional<QString>& source) {
  Tally tally;
  QVector<TranscriptionResult> filtered;
  filtered.reserve(results.size());
  for (const TranscriptionResult& result : results) {
    const qint64 droppedBefore = tally.dropped;
    QVector<RecognizedSegment> kept = keptSegments(result.segments, tally);
    if (tally.dropped == droppedBefore) {
      filtered.push_back(result);
      continue;
    }
    TranscriptionResult rebuilt;
    for (const RecognizedSegment& segment : kept) rebuilt.text += segment.text;
    rebuilt.segments = std::move(kept);
    rebuilt.language = result.language;
    rebuilt.timings = result.timings;
    rebuilt.seekTime = result.seekTime;
    filtered.push_back(std::move(rebuilt));
  }
  tally.log(source);
  return filtered;
}

bool looksLikeRealSpeech(const QString& text) {
  if (text.split(whiteSpacePattern(), Qt::SkipEmptyParts).size() < 5) return false;
  const QString lowered = text.toLower();
  for (const char* phrase : kHallucinationPhrases)
    if (lowered.contains(QLatin1String(phrase))) return false;
  return true;
}

}  // namespace brevio
