#include "speech/whisper/SegmentFilter.h"

#include "platform/core/Log.h"
#include "platform/speech/whisper/WhisperTranscriber.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace brevio {

BREVIO_LOG_CATEGORY(lcSegmentFilter, "SegmentFilter")

namespace {

// The subtitle community whose credit line the models reproduce over silence,
// and the stock phrases of video end cards they invent over noise.
constexpr const char* kHallucinationPhrases[] = {"amara.org", "thanks for watching", "thank you for watching",
                                                 "subtitle", "untertitel",
                                                 "\xE3\x81\x94\xE8\xA6\x96\xE8\x81\xB4\xE3\x81\x82\xE3\x82\x8A\xE3\x81\x8C"
                                                 "\xE3\x81\xA8\xE3\x81\x86"};  // "thank you for watching"

// Texts the models write, whole, over a quiet room or hiss.
constexpr const char* kStockClosings[] = {"you", "thank you", "thanks", "thank you very much", "bye", "bye bye"};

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
// The decoding options' compression-ratio threshold: above it the text loops.
constexpr float kLoopingCompression = 2.4f;
// A read this sure is what the model heard, not a guess it filled in.
constexpr float kSureLogProbability = -0.5f;
constexpr float kSilentWindow = 0.6f;
constexpr float kDoubtedWindow = 0.3f;

enum class Decision { Keep, KeepEmpty, Drop };

struct Verdict {
  Decision decision = Decision::Keep;
  QString reason;
};

// Over noise the models invent a few stock phrases, read with confidence.
bool isInventedOverNoise(const QString& cleaned) {
  const QString lowered = cleaned.toLower();
  for (const char* phrase : kHallucinationPhrases)
    if (lowered.contains(QString::fromUtf8(phrase))) return true;
  const QString words = normalizedWords(cleaned).join(u' ');
  for (const char* closing : kStockClosings)
    if (words == QLatin1String(closing)) return true;
  return false;
}

// Every segment carries its window's no-speech probability and
// log-probability, so the silence rule is the window's own: the window is
// silence when the model says so and read it as a guess. A window read with
// confidence keeps all its segments, short ones too, unless one is a phrase
// the models invent over noise and the model doubted the window's speech.
//
// The recognizer's voice measure, where it has one, judges first: text over
// audio it heard no voice in is invented, however sure the model is (the
// large model reads silence as "Thank you." at no-speech 0.000); text over
// voice it heard is never taken for silence by the model's guess, which runs
// high on a closing after a long quiet.
Verdict decide(const RecognizedSegment& segment) {
  // A probability that is not a number reads as low; a log-probability that
  // is not a number reads as a guess.
  const float noSpeech = std::isnan(segment.noSpeechProb) ? 0.0f : segment.noSpeechProb;
  const bool guessed = !(segment.avgLogprob > kConfidentLogProbability);
  const QString cleaned = stripSpecialTokens(segment.text);
  const bool voiced = segment.voiceHeard.value_or(false);
  if (segment.voiceHeard == false && !cleaned.isEmpty()) return {Decision::Drop, QStringLiteral("no voice heard under it")};
  if (noSpeech > kSilentWindow && guessed && !voiced)
    return {Decision::Drop, QStringLiteral("a silent window read as a guess (no-speech %1, log-probability %2)")
                                .arg(noSpeech, 0, 'f', 3)
                                .arg(segment.avgLogprob, 0, 'f', 3)};
  // What is left of a window every temperature failed on is a guess; over
  // audio the model doubts holds speech it is invented, unless the voice
  // measure heard voice there: a closing read slightly wrong ("I am
  // everyone." for "Bye everyone.") is still what was said. A loop is
  // invented either way. A recognizer that measures no voice leaves the
  // model's doubt to decide.
  const bool loops = segment.compressionRatio > kLoopingCompression || isRepetitionLoop(cleaned, 3);
  const bool failed = guessed || loops;
  if (noSpeech > kDoubtedWindow && failed && !cleaned.isEmpty() && (!voiced || loops))
    return {Decision::Drop, QStringLiteral("a window every temperature failed on (no-speech %1, log-probability %2, "
                                           "compression %3)")
                                .arg(noSpeech, 0, 'f', 3)
                                .arg(segment.avgLogprob, 0, 'f', 3)
                                .arg(segment.compressionRatio, 0, 'f', 2)};
  // The stock phrases the models invent over babble too, which the voice
  // measure rightly hears as voices; but over voice, a phrase the model read
  // with certainty is what was said ("Thank you." at the end of a call).
  const bool sure = segment.avgLogprob > kSureLogProbability;
  if (noSpeech > kDoubtedWindow && isInventedOverNoise(cleaned) && !(voiced && sure))
    return {Decision::Drop, QStringLiteral("a phrase invented over noise (no-speech %1)").arg(noSpeech, 0, 'f', 3)};
  if (noSpeech > kDoubtedWindow && isRepetitionLoop(cleaned, 3))
    return {Decision::Drop, QStringLiteral("a loop at no-speech %1").arg(noSpeech, 0, 'f', 3)};
  if (cleaned.isEmpty()) return {Decision::KeepEmpty, {}};
  if (isNonSpeechAnnotation(cleaned)) return {Decision::Drop, QStringLiteral("an annotation")};
  if (isRepetitionLoop(cleaned, 5)) return {Decision::Drop, QStringLiteral("a repetition loop")};
  if (const auto reason = degenerateTextReason(cleaned)) return {Decision::Drop, *reason};
  return {Decision::Keep, {}};
}

struct Tally {
  qint64 dropped = 0;
  qint64 examined = 0;
  std::optional<QString> example;
  QStringList drops;  // each one's time and rule, never its text

  void count(const RecognizedSegment& segment, const Verdict& verdict) {
    ++examined;
    if (verdict.decision != Decision::Drop) return;
    ++dropped;
    if (!example) example = segment.text;
    drops << QStringLiteral("%1-%2 s %3").arg(segment.start, 0, 'f', 2).arg(segment.end, 0, 'f', 2).arg(verdict.reason);
  }

  void log(const std::optional<QString>& source) const {
    if (!source || dropped == 0) return;
    const QString sample = example->left(60);
    qCInfo(lcSegmentFilter).noquote() << QStringLiteral("%1: dropped %2 non-speech segment(s) of %3, example (%4 chars):")
                                             .arg(*source)
                                             .arg(dropped)
                                             .arg(examined)
                                             .arg(example->size())
                                      << Masked(sample)
                                      << QStringLiteral("; dropped %1").arg(drops.join(QStringLiteral(", ")));
  }
};

// Segments of one window carry the same figures of it.
bool sameWindow(const RecognizedSegment& a, const RecognizedSegment& b) {
  return a.noSpeechProb == b.noSpeechProb && a.avgLogprob == b.avgLogprob && a.compressionRatio == b.compressionRatio;
}

// Which segments belong to a window whose model doubted its speech and whose
// segments together loop ("1.5%", "2.5%", "2.5%", "2.5%" over music): each
// one alone is too short to tell.
std::vector<bool> loopingWindows(const QVector<RecognizedSegment>& segments) {
  std::vector<bool> looping(static_cast<size_t>(segments.size()), false);
  for (qsizetype first = 0, next = 0; first < segments.size(); first = next) {
    QString joined = stripSpecialTokens(segments[first].text);
    for (next = first + 1; next < segments.size() && sameWindow(segments[first], segments[next]); ++next)
      joined += u' ' + stripSpecialTokens(segments[next].text);
    if (next - first < 2 || !(segments[first].noSpeechProb > kDoubtedWindow) || !isRepetitionLoop(joined, 3)) continue;
    for (qsizetype i = first; i < next; ++i) looping[static_cast<size_t>(i)] = true;
  }
  return looping;
}

QVector<RecognizedSegment> keptSegments(const QVector<RecognizedSegment>& segments, Tally& tally) {
  QVector<RecognizedSegment> kept;
  kept.reserve(segments.size());
  const std::vector<bool> looping = loopingWindows(segments);
  for (qsizetype i = 0; i < segments.size(); ++i) {
    const RecognizedSegment& segment = segments[i];
    const bool loops = looping[static_cast<size_t>(i)] && !stripSpecialTokens(segment.text).isEmpty();
    const Verdict verdict = loops ? Verdict{Decision::Drop, QStringLiteral("its window's segments loop")} : decide(segment);
    const bool drop = verdict.decision == Decision::Drop;
    if (drop)
      qCDebug(whisper::lcWhisperWindows).noquote()
          << QStringLiteral("filter dropped the segment %1-%2 s of %3 word(s), %4:")
                 .arg(segment.start, 0, 'f', 2)
                 .arg(segment.end, 0, 'f', 2)
                 .arg(normalizedWords(stripSpecialTokens(segment.text)).size())
                 .arg(verdict.reason)
          << Masked(segment.text.left(60));
    tally.count(segment, verdict);
    if (!drop) kept.push_back(segment);
  }
  return kept;
}

}  // namespace

QString stripSpecialTokens(const QString& text) {
  QString cleaned = text;
  cleaned.replace(specialTokenPattern(), QStringLiteral(" "));
  cleaned.replace(whiteSpacePattern(), QStringLiteral(" "));
  return closeHyphenGaps(cleaned).trimmed();
}

QString closeHyphenGaps(const QString& text) {
  static const QRegularExpression gap(
      QStringLiteral("(?<=[\\p{L}\\p{N}])-[ \\t]+(?=[\\p{L}\\p{N}])(?!(?:and|or|nor|to|versus|vs|und|oder|bis|sowie)\\b)"),
      QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
  QString closed = text;
  return closed.replace(gap, QStringLiteral("-"));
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

QString spokenText(const QVector<TranscriptionResult>& results) {
  QStringList texts;
  for (const TranscriptionResult& result : results)
    for (const RecognizedSegment& segment : result.segments) texts << segment.text;
  return stripSpecialTokens(texts.join(u' '));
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
    if (lowered.contains(QString::fromUtf8(phrase))) return false;
  return true;
}

}  // namespace brevio
