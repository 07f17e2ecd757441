#include "platform/speech/whisper/WhisperTranscriber.h"

#include "platform/core/Log.h"
#include "platform/speech/AgreedLanguage.h"
#include "platform/speech/VoiceActivity.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/PreviousTextPrompt.h"
#include "platform/speech/whisper/WordAlignment.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace brevio::whisper {

// Its debug lines stay off until a rule turns them on
// (QT_LOGGING_RULES="in.corvellan.Brevio.WhisperWindows.debug=true").
Q_LOGGING_CATEGORY(lcWhisperWindows, "in.corvellan.Brevio.WhisperWindows", QtInfoMsg)

namespace {

constexpr int kFramesPerPosition = 2;
constexpr double kSecondsPerFrame = static_cast<double>(kHopLength) / kSampleRate;

std::optional<int> languageToken(const WhisperBundle& bundle, const QString& code) {
  for (const auto& language : bundle.tokenizer->specials().languages)
    if (language.first == code) return language.second;
  return std::nullopt;
}

bool needsFallback(const DecodedWindow& window, const DecodingOptions& options) {
  bool fallback = false;
  if (options.compressionRatioThreshold && window.compressionRatio > *options.compressionRatioThreshold) fallback = true;
  if (options.logProbThreshold && window.avgLogprob < *options.logProbThreshold) fallback = true;
  // A silent window is not retried: its low log-probability is expected.
  if (options.noSpeechThreshold && options.logProbThreshold && window.noSpeechProb > *options.noSpeechThreshold &&
      window.avgLogprob < *options.logProbThreshold)
    fallback = false;
  return fallback;
}

RecognizedSegment makeSegment(const WhisperBundle& bundle, const DecodedWindow& window, size_t from, size_t to,
                              double start, double end) {
  RecognizedSegment segment;
  segment.start = start;
  segment.end = end;
  QVector<int> text;
  for (size_t i = from; i < to; ++i) {
    segment.tokens.push_back(window.tokens[i]);
    if (window.tokens[i] < bundle.tokenizer->specials().endOfText) text.push_back(window.tokens[i]);
  }
  segment.text = bundle.tokenizer->decode(text);
  segment.avgLogprob = window.avgLogprob;
  segment.compressionRatio = window.compressionRatio;
  segment.noSpeechProb = window.noSpeechProb;
  return segment;
}

double roundedToHundredths(double seconds) { return std::round(seconds * 100) / 100; }

// Between two of a reading's sentences, more voice than this that no text
// covers is words left out; less is a soft onset or a tail the voice
// measure hears past a sentence's timestamps.
constexpr double kLeftOutVoice = 1.0;

double voiceBetween(const std::vector<VoicedSpan>& stretches, double from, double to) {
  double voiced = 0;
  for (const VoicedSpan& span : stretches) voiced += std::max(0.0, std::min(span.end, to) - std::max(span.start, from));
  return voiced;
}

// The most voice one text token of a sentence stands for: slow speech says
// two or three a second. A hot sample may read half a minute of speech as
// "Thank you." between a window's first timestamp and its last.
constexpr double kVoicePerToken = 1.0;

// A run of a reading's text tokens and the timestamps of the window at
// `seek` around it: the last one before it (none for text the reading opens
// with) and the first one after it (none for the unfinished text after the
// last timestamp).
struct TimedText {
  std::optional<double> start;
  std::optional<double> end;
  QVector<int> tokens;
};

std::vector<TimedText> timedTextsOf(const WhisperBundle& bundle, const DecodedWindow& window, int seek) {
  const SpecialTokens& specials = bundle.tokenizer->specials();
  const double offset = seek * kSecondsPerFrame;
  std::vector<TimedText> texts;
  std::optional<double> lastTimestamp;
  bool inText = false;
  for (int token : window.tokens) {
    if (token < specials.endOfText) {
      if (!inText) texts.push_back({lastTimestamp, std::nullopt, {}});
      texts.back().tokens.push_back(token);
      inText = true;
      continue;
    }
    if (token < specials.timestampBegin) continue;
    lastTimestamp = offset + (token - specials.timestampBegin) * kSecondsPerTimestamp;
    if (inText) texts.back().end = lastTimestamp;
    inText = false;
  }
  return texts;
}

// The voice (by the voice measure) the reading of the window at `seek`
// passes over: between its sentences, from one sentence's closing timestamp
// to the next one's opening, and under a sentence, what its few words
// cannot have said (kVoicePerToken). What follows its last sentence is not
// passed over: the next window starts there and reads it.
double voicePassedOver(const WhisperBundle& bundle, const DecodedWindow& window, int seek,
                       const std::vector<VoicedSpan>& stretches) {
  const std::vector<TimedText> texts = timedTextsOf(bundle, window, seek);
  double passedOver = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0 && texts[i - 1].end && texts[i].start)
      passedOver += voiceBetween(stretches, *texts[i - 1].end, *texts[i].start);
    if (texts[i].start && texts[i].end) {
      const double said = kVoicePerToken * static_cast<double>(texts[i].tokens.size());
      passedOver += std::max(0.0, voiceBetween(stretches, *texts[i].start, *texts[i].end) - said);
    }
  }
  return passedOver;
}

// Whether an attempt leaves out words the first, greedy one read: it passes
// over a voiced stretch more than that one does (`greedyPassedOver`).
// Temperatures are tried to leave a loop, and a sample that passes the
// thresholds because it dropped one of the sentences said twice is no way
// out of one: where speech repeats itself every attempt compresses too
// well, and which hot sample drops a sentence, if any, turns on the least
// change in the logits.
bool leavesOutVoice(double passedOver, double greedyPassedOver) {
  return passedOver - greedyPassedOver >= kLeftOutVoice;
}

// The attempt kept when every temperature failed: of those that leave out
// no voice the greedy one read (leavesOutVoice), among those that
// did not loop (compression within its threshold) when there are any, the
// one read with the best average log-probability. The last, hottest sample
// is the likeliest to be invented.
size_t bestAttempt(const std::vector<DecodedWindow>& attempts, const std::vector<bool>& leavesOutVoice,
                   const DecodingOptions& options) {
  const auto loops = [&](const DecodedWindow& window) {
    return options.compressionRatioThreshold && window.compressionRatio > *options.compressionRatioThreshold;
  };
  bool anyUnlooped = false;
  for (size_t i = 0; i < attempts.size(); ++i) anyUnlooped = anyUnlooped || (!leavesOutVoice[i] && !loops(attempts[i]));
  std::optional<size_t> best;
  for (size_t i = 0; i < attempts.size(); ++i) {
    if (leavesOutVoice[i] || (anyUnlooped && loops(attempts[i]))) continue;
    if (!best || attempts[i].avgLogprob > attempts[*best].avgLogprob) best = i;
  }
  return best.value_or(0);
}

struct FallbackOutcome {
  std::vector<DecodedWindow> attempts;  // in the order tried
  size_t kept = 0;                      // which of them is the window's text
  bool readWithoutPreviousText = false;  // the guard read it again without the text before
  const DecodedWindow& window() const { return attempts[kept]; }
  // The hottest tried, which judges the window as a prompt for the next.
  float lastTemperature() const { return attempts.back().temperature; }
};

// Decodes the window at each temperature in turn until neither threshold
// fails (or the model finds it silent) on an attempt that leaves out no
// voice (`stretches`) the greedy one read; when all fail, the best attempt.
FallbackOutcome decodeAtTemperatures(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio,
                                     const std::vector<VoicedSpan>& stretches, WindowOptions& windowOptions,
                                     const std::vector<float>& temperatures, const DecodingOptions& options, int seek,
                                     const WindowDecode& decode) {
  FallbackOutcome outcome;
  std::vector<bool> leavesOut;
  double greedyPassedOver = 0;
  for (size_t attempt = 0; attempt < temperatures.size(); ++attempt) {
    if (attempt > 0 && options.cancelled.isCancelled()) break;
    windowOptions.temperature = temperatures[attempt];
    windowOptions.seed = static_cast<unsigned>(seek * 31 + static_cast<int>(attempt));
    outcome.attempts.push_back(decode ? decode(audio, windowOptions) : decodeWindow(bundle, audio, windowOptions));
    outcome.kept = attempt;
    const double passedOver = voicePassedOver(bundle, outcome.attempts.back(), seek, stretches);
    if (attempt == 0) greedyPassedOver = passedOver;
    leavesOut.push_back(leavesOutVoice(passedOver, greedyPassedOver));
    if (!needsFallback(outcome.attempts.back(), options) && !leavesOut.back()) return outcome;
  }
  outcome.kept = bestAttempt(outcome.attempts, leavesOut, options);
  if (std::find(leavesOut.begin(), leavesOut.end(), true) != leavesOut.end())
    qCDebug(lcWhisperWindows).noquote()
        << QStringLiteral("window at %1 s: %2 of %3 temperature(s) left out voice the greedy reading read; kept the "
                          "reading at %4")
               .arg(seek * kSecondsPerFrame, 0, 'f', 2)
               .arg(std::count(leavesOut.begin(), leavesOut.end(), true))
               .arg(outcome.attempts.size())
               .arg(outcome.window().temperature, 0, 'f', 1);
  return outcome;
}

// The text of the prompt tokens, without the markers between them.
QString promptText(const WhisperBundle& bundle, const std::vector<int>& tokens) {
  QVector<int> text;
  for (int token : tokens)
    if (token < bundle.tokenizer->specials().endOfText) text.push_back(token);
  return bundle.tokenizer->decode(text);
}

float weakestSentence(const WhisperBundle& bundle, const DecodedWindow& window);
bool voiceWithin(const std::vector<VoicedSpan>& stretches, double start, double end);

// The reading's sentences (the text between timestamps of the window at
// `seek`), each with whether the voice measure hears voice under it; the
// unfinished text after the last timestamp is no sentence.
QVector<ReadSentence> sentencesOf(const WhisperBundle& bundle, const DecodedWindow& window, int seek,
                                  const std::vector<VoicedSpan>& stretches) {
  QVector<ReadSentence> sentences;
  for (const TimedText& text : timedTextsOf(bundle, window, seek))
    if (text.start && text.end)
      sentences.push_back({bundle.tokenizer->decode(text.tokens), voiceWithin(stretches, *text.start, *text.end)});
  return sentences;
}

// What the guard on the text before as prompt knows of the window.
struct GuardedWindow {
  const std::vector<VoicedSpan>& stretches;  // its voice
  bool opensAfterQuiet = false;              // it opens on the voice after a long quiet stretch
};

// decodeAtTemperatures, guarded when asked: a window prompted with the text
// before it whose reading shows the prompt at fault is read again prompted
// with the prompt tokens alone (PreviousTextPrompt.h). A window after a long
// quiet stretch is read both ways, and keeps the reading surer that it is
// speech: after the quiet, the model's sense of speech is what loses short
// closings, and the prompt sways it either way. The window's later decodes go
// with the prompt it keeps.
FallbackOutcome decodeWithFallback(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio,
                                   const GuardedWindow& guarded, WindowOptions& windowOptions,
                                   const std::vector<float>& temperatures, const DecodingOptions& options, int seek,
                                   const WindowDecode& decode) {
  FallbackOutcome outcome =
      decodeAtTemperatures(bundle, audio, guarded.stretches, windowOptions, temperatures, options, seek, decode);
  const std::vector<int> alone(options.promptTokens.begin(), options.promptTokens.end());
  if (!options.guardPreviousText || windowOptions.promptTokens == alone || options.cancelled.isCancelled())
    return outcome;
  const DecodedWindow& window = outcome.window();
  const QString prompt = promptText(bundle, windowOptions.promptTokens);
  const bool copies = repeatsPrompt(window.text, prompt) ||
                      inventsFromPrompt(sentencesOf(bundle, window, seek, guarded.stretches), prompt);
  const PromptedReading reading{outcome.attempts.size(), weakestSentence(bundle, window), copies, window.noSpeechProb};
  if (!readAgainWithoutPreviousText(reading) && !guarded.opensAfterQuiet) return outcome;
  WindowOptions fresh = windowOptions;
  fresh.promptTokens = alone;
  FallbackOutcome unprompted =
      decodeAtTemperatures(bundle, audio, guarded.stretches, fresh, temperatures, options, seek, decode);
  if (!keepsReadingWithoutPreviousText(reading, unprompted.window().noSpeechProb)) return outcome;
  qCDebug(lcWhisperWindows).noquote()
      << QStringLiteral("the text before the window at %1 s left out of its prompt: read at %2 temperature(s), "
                        "weakest sentence %3, no-speech %4 against %5 without it%6")
             .arg(seek * kSecondsPerFrame, 0, 'f', 2)
             .arg(reading.temperaturesTried)
             .arg(reading.weakestSentence, 0, 'f', 2)
             .arg(reading.noSpeech, 0, 'f', 3)
             .arg(unprompted.window().noSpeechProb, 0, 'f', 3)
             .arg(reading.repeatsPrompt ? QStringLiteral(", repeats it") : QString());
  windowOptions.promptTokens = alone;
  unprompted.readWithoutPreviousText = true;
  return unprompted;
}

// A decoded window split into segments at its pairs of timestamps, and
// where the next window starts.
struct WindowCut {
  QVector<RecognizedSegment> segments;
  int nextSeek = 0;
  bool closed = false;  // a single timestamp closes the last segment: no speech after it
  QString by;
};

WindowCut cutIntoSegments(const WhisperBundle& bundle, const DecodedWindow& window, int seek, int windowFrames) {
  const double offset = seek * kSecondsPerFrame;
  const int timestampBegin = bundle.tokenizer->specials().timestampBegin;
  const std::vector<int>& tokens = window.tokens;
  const auto isTimestamp = [&](size_t i) { return tokens[i] >= timestampBegin; };
  const size_t n = tokens.size();
  WindowCut cut;
  cut.closed = n >= 2 && !isTimestamp(n - 2) && isTimestamp(n - 1);
  cut.nextSeek = seek + windowFrames;
  cut.by = QStringLiteral("the window's end");
  std::vector<size_t> ends;
  for (size_t i = 1; i < n; ++i)
    if (isTimestamp(i - 1) && isTimestamp(i)) ends.push_back(i);
  if (ends.empty()) {
    double duration = windowFrames * kSecondsPerFrame;
    for (size_t i = n; i-- > 0;) {
      if (!isTimestamp(i)) continue;
      if (tokens[i] != timestampBegin) duration = (tokens[i] - timestampBegin) * kSecondsPerTimestamp;
      break;
    }
    if (n > 0) cut.segments.push_back(makeSegment(bundle, window, 0, n, offset, offset + duration));
    return cut;
  }
  if (cut.closed) ends.push_back(n);
  size_t from = 0;
  for (size_t end : ends) {
    cut.segments.push_back(makeSegment(bundle, window, from, end, offset + (tokens[from] - timestampBegin) * kSecondsPerTimestamp,
                                       offset + (tokens[end - 1] - timestampBegin) * kSecondsPerTimestamp));
    from = end;
  }
  // Without a closing timestamp the text after the last complete segment is
  // unfinished: the next window reads it again.
  if (!cut.closed) {
    cut.nextSeek = seek + (tokens[from - 1] - timestampBegin) * kFramesPerPosition;
    cut.by = QStringLiteral("the last timestamp");
  }
  return cut;
}

void attachWords(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio, const WindowOptions& windowOptions,
                 const DecodedWindow& window, int audioFrames, double offset, double lastSpeech,
                 QVector<RecognizedSegment>& segments) {
  std::vector<int> textTokens;
  std::vector<float> probabilities;
  for (size_t i = 0; i < window.tokens.size(); ++i) {
    if (window.tokens[i] >= bundle.tokenizer->specials().endOfText) continue;
    textTokens.push_back(window.tokens[i]);
    probabilities.push_back(window.probabilities[i]);
  }
  WindowOptions plain = windowOptions;
  plain.promptTokens.clear();
  plain.withoutTimestamps = false;
  std::vector<TimedWord> words =
      alignWords(bundle, audio, startSequence(bundle, plain), textTokens, probabilities, audioFrames);
  const double median = medianWordDuration(words);
  trimLongWordsAtSentenceEnds(words, median);
  mergePunctuation(words);
  size_t next = 0;
  for (RecognizedSegment& segment : segments) {
    int remaining = 0;
    for (int token : segment.tokens) remaining += token < bundle.tokenizer->specials().endOfText ? 1 : 0;
    while (remaining > 0 && next < words.size()) {
      const TimedWord& word = words[next++];
      remaining -= static_cast<int>(word.tokens.size());
      if (word.word.isEmpty()) continue;  // its punctuation went to a neighbour
      segment.words.push_back({word.word, roundedToHundredths(offset + word.start), roundedToHundredths(offset + word.end),
                               word.probability});
    }
    settleSegmentOnWords(segment, median, lastSpeech);
  }
}

// Where the speech of the window's segments ends: the last word's end, or
// the last segment's end when no segment has words.
std::optional<double> speechEnd(const QVector<RecognizedSegment>& segments) {
  for (auto segment = segments.crbegin(); segment != segments.crend(); ++segment)
    if (!segment->words.isEmpty()) return segment->words.back().end;
  if (segments.isEmpty()) return std::nullopt;
  return segments.back().end;
}

// Nothing the window read may reach past where the next window starts or
// past the audio: the next window reads it again.
void holdWithin(QVector<RecognizedSegment>& segments, double limit) {
  for (RecognizedSegment& segment : segments) {
    segment.end = std::min(segment.end, limit);
    segment.start = std::min(segment.start, segment.end);
    keepWordsInSegment(segment);
  }
}

// An instantaneous segment, or one without text, says nothing: it keeps its
// place but loses its text, as the model's own toolkit has it.
void clearEmptySegments(QVector<RecognizedSegment>& segments) {
  for (RecognizedSegment& segment : segments) {
    if (segment.start != segment.end && !segment.text.trimmed().isEmpty()) continue;
    segment.text.clear();
    segment.tokens.clear();
    segment.words.clear();
  }
}

QString seconds(double value) { return QString::number(value, 'f', 2); }

// A voiced stretch shorter than this is a breath or a click.
constexpr double kShortestVoice = 0.2;
// Where the next window starts before the voice found: its first soft sound
// lies under the voice measure's threshold, and a window that opens right on
// a word reads it worse (the long meeting's replies).
constexpr double kVoiceLeadIn = 1.0;
// Voice that goes on this long past the last word's end is more speech, not
// the word's tail.
constexpr double kContinuingVoice = 1.0;
// Under this much voice a window's language reading is a guess: a short
// closing is read as any language.
constexpr double kLanguageVoice = 10.0;

// A pause this long between voiced stretches ends a part of a window: the
// synthetic voices pause about 0.3 s at a comma, a speaker who hands over
// or goes on to the next sentence longer.
constexpr double kPartPause = 0.5;
// How far into the pause after it a part reaches: a soft last sound lies
// under the voice measure's threshold.
constexpr double kPartTail = 1.0;
// A part with less voice than this is read as any language.
constexpr double kPartVoice = 1.0;
// How many parts of a window are read at most (it is cut at its longest
// pauses): each costs an encoder pass, once, as the window is read again
// part by part from the encodings kept for it.
constexpr size_t kMostParts = 8;
static_assert(EncodedWindowMemo::kKeptWindows >= kMostParts + 1,
              "a window and all its parts stay encoded while it is read");

int frameAt(double seconds) { return static_cast<int>(std::lround(seconds / kSecondsPerFrame)); }

// The voice measure of the windows of one transcription. A window that
// does not open on a long quiet is measured for where it starts and again
// for its voice, over the very same samples: the second is the first's.
class WindowVoice {
 public:
  explicit WindowVoice(const std::vector<float>& samples) : m_samples(samples) {}

  const std::vector<float>& samples() const { return m_samples; }

  const std::vector<VoicedSpan>& stretches(double start, double end) {
    if (!m_measured || start != m_start || end != m_end) {
      m_stretches = voicedStretches(m_samples, start, end);
      m_start = start;
      m_end = end;
      m_measured = true;
    }
    return m_stretches;
  }

 private:
  const std::vector<float>& m_samples;
  bool m_measured = false;
  double m_start = 0;
  double m_end = 0;
  std::vector<VoicedSpan> m_stretches;
};

// Where the window that would start at `seek` starts: kQuietLeadIn before
// the voice when a long quiet stretch comes first, else at `seek`. The quiet
// counts from the voice before `seek` too: a window cut inside a long quiet
// (at the window before's end, or at the voice after its last word) opens
// on only its tail, and so does the closing after it. Such a window opens
// back inside the quiet, which no window read words in, at most once for
// each voice (`leadInFor`), so that the walk always moves on.
int pastLeadingQuiet(WindowVoice& voiceOf, int seek, int contentFrames, std::optional<double>& leadInFor) {
  const double from = seek * kSecondsPerFrame;
  const double to = std::min(seek + kWindowFrames, contentFrames) * kSecondsPerFrame;
  const std::optional<double> voice = voiceAfter(voiceOf.stretches(from, to), from);
  if (!voice) return seek;
  double quietFrom = from;
  if (*voice > from && leadInFor != *voice) {
    const double back = std::max(0.0, from - kLongQuiet);
    quietFrom = back;
    // A voice still sounding at `from` (the words a window just read, which
    // the voice measure hears a little past their last timestamp) leaves no
    // quiet before it: the window would open back over words already read.
    for (const VoicedSpan& span : voicedStretches(voiceOf.samples(), back, to))
      if (span.start < from) quietFrom = std::max(quietFrom, std::min(span.end, from));
  }
  if (*voice - quietFrom < kLongQuiet) return seek;
  if (quietFrom < from) leadInFor = *voice;
  const double start = std::max(quietFrom, *voice + kVoiceLeadIn - kQuietLeadIn);
  qCDebug(lcWhisperWindows).noquote() << QStringLiteral("quiet from %1 s: the next window starts at %2 s, before the voice at %3 s")
                                             .arg(seconds(quietFrom), seconds(start), seconds(*voice + kVoiceLeadIn));
  return std::min(frameAt(start), contentFrames);
}

// The languages the windows were decoded in, by how much audio each read,
// for the result's one language: the one that spoke longest.
class SpokenTime {
 public:
  void add(const QString& language, double seconds) {
    if (!m_seconds.contains(language)) m_order << language;
    m_seconds[language] += seconds;
  }
  std::optional<QString> longest() const {
    std::optional<QString> best;
    for (const QString& language : m_order)
      if (!best || m_seconds[language] > m_seconds[*best]) best = language;
    return best;
  }

 private:
  QHash<QString, double> m_seconds;
  QStringList m_order;
};

LanguageDetection languageReading(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio) {
  LanguageDetection reading;
  float noSpeech = 0;
  reading.logProbabilities = languageLogProbabilities(bundle, audio, &noSpeech);
  reading.noSpeechProbability = noSpeech;
  const auto best = std::max_element(reading.logProbabilities.begin(), reading.logProbabilities.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  if (best != reading.logProbabilities.end()) reading.language = best->first;
  return reading;
}

// The reading's three likeliest languages and its no-speech probability,
// for the debug lines.
QString likeliestLanguages(const LanguageDetection& reading) {
  QVector<QPair<QString, float>> sorted = reading.logProbabilities;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  QStringList shown;
  for (qsizetype i = 0; i < std::min<qsizetype>(3, sorted.size()); ++i)
    shown << QStringLiteral("%1 %2").arg(sorted[i].first).arg(std::exp(sorted[i].second), 0, 'f', 2);
  return shown.join(QStringLiteral(", ")) +
         QStringLiteral("; no-speech %1").arg(reading.noSpeechProbability.value_or(0.0f), 0, 'f', 2);
}

// The language a window is decoded in when the options pin none: its own
// when it holds voice and the model is sure of it, else the language of the
// voiced windows before it (at first the recording's, when the options name
// it as where to start); only when there is none yet, the window's best
// guess, which chooses nothing for the windows after it. Once a language is
// spoken, a window moves the recording off it only with 10 s of voice by the
// voice measure; such a window's reading counts whatever the model's
// no-speech guess, which is high on a voiced window in a language the model
// did not expect.
QString windowLanguage(const LanguageDetection& reading, double voiced, std::optional<QString>& spoken) {
  if (!spoken || voiced >= kLanguageVoice) {
    if (const std::optional<QString> language = agreedLanguage({reading}, {voiced >= kLanguageVoice})) spoken = language;
  }
  return spoken.value_or(reading.language);
}

// Whether a window decides its language for itself, whatever the windows
// before it spoke: it holds a sentence or two of voice and its reading is
// sure of a language.
bool decidesItsOwnLanguage(const LanguageDetection& reading, double voiced) {
  return voiced >= kLanguageVoice && agreedLanguage({reading}, {true}).has_value();
}

// The language the windows start from, asked of the options when the first
// window cannot decide its own; one the model does not know is none.
std::optional<QString> askedStartLanguage(const WhisperBundle& bundle, const DecodingOptions& options, double offset) {
  const DecodingOptions::LanguageReader read = [&](const QVector<float>& samples) {
    return readLanguage(bundle, std::vector<float>(samples.begin(), samples.end()), options.cancelled);
  };
  std::optional<QString> language = options.startLanguage(read);
  if (language && !languageToken(bundle, *language)) language.reset();
  qCDebug(lcWhisperWindows).noquote()
      << QStringLiteral("window at %1 s cannot decide its language: the recording's is %2")
             .arg(seconds(offset), language.value_or(QStringLiteral("none")));
  return language;
}

// The window is silence when the model says so and did not read it with
// confidence; a confident read is speech whatever the no-speech guess.
bool readAsSilence(const DecodedWindow& window, const DecodingOptions& options) {
  if (!options.noSpeechThreshold || !(window.noSpeechProb > *options.noSpeechThreshold)) return false;
  return !(options.logProbThreshold && window.avgLogprob > *options.logProbThreshold);
}

// A window shorter than this (the sliver the audio ends on) is too short for
// the voice measure to judge; the non-speech filter still drops its text where
// it heard no voice.
constexpr double kJudgedWindow = 1.0;

// Why the window is silence, or nothing when it holds speech: the voice
// measure hears no voice in it, whatever the model reads there (the large
// model's no-speech guess is near zero on silence and noise alike, and it
// reads them as "Thank you."); or the model takes it for silence and read it
// as a guess.
std::optional<QString> silenceRule(const DecodedWindow& window, const std::vector<VoicedSpan>& stretches,
                                   double windowSeconds, const DecodingOptions& options) {
  if (stretches.empty() && windowSeconds >= kJudgedWindow) return QStringLiteral("no voice heard");
  if (readAsSilence(window, options)) return QStringLiteral("the model's no-speech");
  return std::nullopt;
}

// A window with this much voice that reads as silence, or fails every
// temperature, in the language it was decoded in may be in another.
constexpr double kRedecodedVoice = 1.0;

// Whether `other`, a decode of the same window in another language, is the
// better reading of it than `kept`: it passes where `kept` failed or was
// taken for silence; or, with the voice of a whole sentence or more in the
// window, both failed and `other` reads more surely without being silence.
// A short stretch read as a guess in some language proves nothing.
bool readsBetter(const FallbackOutcome& other, const FallbackOutcome& kept, double voiced, const DecodingOptions& options) {
  if (readAsSilence(other.window(), options)) return false;
  if (!needsFallback(other.window(), options)) return true;
  return voiced >= kLanguageVoice && other.window().avgLogprob > kept.window().avgLogprob;
}

bool voiceWithin(const std::vector<VoicedSpan>& stretches, double start, double end) {
  return std::any_of(stretches.begin(), stretches.end(),
                     [&](const VoicedSpan& span) { return span.start < end && span.end > start; });
}

std::vector<VoicedSpan> stretchesBefore(const std::vector<VoicedSpan>& stretches, double end) {
  std::vector<VoicedSpan> before;
  for (const VoicedSpan& span : stretches)
    if (span.start < end) before.push_back({span.start, std::min(span.end, end)});
  return before;
}

// What a window decodes: from its start, so many frames of the log-mel,
// encoded, in one language.
struct WindowAudio {
  int frames = 0;
  std::shared_ptr<const CrossKeyValues> audio;
  std::vector<VoicedSpan> stretches;
  QString language;
  QString languageAfter;  // of a part cut at a change of language: the one the speech after the cut reads as
};

// The language the part's own reading is sure of, where the voice measure
// hears voice in it: read alone, a sentence in another language than the
// window's gives its own more than half (German inside English reads 0.57
// to 0.62 on base, surer on the large model), while a short part, or one
// mostly quiet, scatters its reading among languages that sound alike.
std::optional<QString> surePartLanguage(const LanguageDetection& part, bool voiced) {
  if (!voiced) return std::nullopt;
  return agreedLanguage({part}, {true});
}

// A reading this sure of one language is no guess, however short the voice
// under it: the large model reads a short English "Thank you." after German
// as "en 0.97", which decoded in German comes out as "Danke.".
constexpr double kUnmistakableLanguage = 0.9;

// The language of a window of one part, which holds some voice: the one
// its reading is sure of, with voice enough to read a language
// (kPartVoice); with less, only one it reads as unmistakable.
std::optional<QString> languageOfOnePart(const LanguageDetection& reading, double voiced) {
  if (voiced >= kPartVoice) return surePartLanguage(reading, true);
  for (const auto& [language, logProbability] : reading.logProbabilities)
    if (std::exp(double(logProbability)) >= kUnmistakableLanguage) return language;
  return std::nullopt;
}

// A part's language: the one its own reading is sure of, where it holds
// voice, as the reading of the whole window may not hear a sentence or two
// of another language at all; else among the window's own and those its
// reading also heard, the likeliest. A part the voice measure hears voice in
// (`voiced`) holds speech whatever the model's no-speech, which runs high on
// German at the opening of a window read as English. A reading torn
// between languages decides nothing: reversed voices read alone as "zh 0.30,
// en 0.28", as German in some synthetic voices does.
// A part unsure alone takes the language its turn's readings so far agree on
// (`turn`, its own last; turnLanguage) where that is another than the
// window's, so a turn between long quiets shortened in the pass keeps the
// language it was said in.
QString languageOfPart(const LanguageDetection& part, const QString& windowLanguage, const QStringList& heard,
                       bool voiced, const QVector<LanguageDetection>& turn) {
  if (const std::optional<QString> sure = surePartLanguage(part, voiced)) return *sure;
  if (voiced) {
    if (const std::optional<QString> turns = turnLanguage(turn, windowLanguage)) return *turns;
  }
  return partLanguage(part, windowLanguage, heard, voiced).value_or(windowLanguage);
}

// The lowest mean log-probability of the tokens of a sentence (the text
// between two timestamps) of the window, of sentences of three tokens or more.
float weakestSentence(const WhisperBundle& bundle, const DecodedWindow& window) {
  const int endOfText = bundle.tokenizer->specials().endOfText;
  float weakest = 0;
  double sum = 0;
  int count = 0;
  const auto close = [&] {
    if (count >= 3) weakest = std::min(weakest, float(sum / count));
    sum = 0;
    count = 0;
  };
  for (size_t i = 0; i < window.tokens.size() && i < window.probabilities.size(); ++i) {
    if (window.tokens[i] >= endOfText) {
      close();
      continue;
    }
    sum += std::log(std::max(1e-9, double(window.probabilities[i])));
    ++count;
  }
  close();
  return weakest;
}

std::shared_ptr<const CrossKeyValues> encodedPart(const WhisperBundle& bundle, const LogMel& mel, int from, int to,
                                                  const CancellationToken& cancelled) {
  const std::vector<float> encoded = bundle.lastEncoding->encode(bundle.model, mel.window(from, to), cancelled);
  if (encoded.empty()) return nullptr;
  return bundle.model.crossKeyValues(encoded);
}

// A window with voice may change language inside it: English then German,
// one German sentence inside English, an English closing before more
// German. Its parts between pauses are read alone, in order, each in its
// own language (languageOfPart); at the first part read otherwise than the
// opening, the window is cut, and the opening decoded alone in its language;
// the next window starts at the change and is read afresh. A window whose
// parts all read as one language other than the window's is decoded whole
// in theirs; a window of one part, in the one its own reading is sure of. A
// window that reads as its own language throughout stays whole. A long
// quiet inside the window, or one shortened before the pass
// (`shortenedQuiets`), ends a speaker's turn: the part after it may be in a
// language its own reading hears though the window's does not, and a part's
// turn is read together only up to it. Costs an encoder pass per part read,
// the window's own reading standing for a window of one part.
std::optional<WindowAudio> partBeforeLanguageChange(const WhisperBundle& bundle, const LogMel& mel, int seek,
                                                    int contentFrames, const LanguageDetection& reading,
                                                    const WindowAudio& window, const std::vector<double>& shortenedQuiets,
                                                    const CancellationToken& cancelled) {
  if (window.stretches.empty()) return std::nullopt;
  const QStringList heard = otherLanguagesHeard(reading, window.language, true);
  const int windowEnd = seek + window.frames;
  const std::vector<double> ends = partEnds(window.stretches, windowEnd * kSecondsPerFrame);
  const std::vector<bool> opensTurn = partsOpeningTurns(window.stretches, ends, shortenedQuiets);
  QVector<LanguageDetection> turn;  // the readings of the voiced parts of the turn so far
  const auto inItsOwn = [&](const QString& language) {
    qCDebug(lcWhisperWindows).noquote() << QStringLiteral("window at %1 s (%2) reads as %3 throughout, not %4")
                                               .arg(seconds(seek * kSecondsPerFrame), likeliestLanguages(reading),
                                                    language, window.language);
    WindowAudio whole = window;
    whole.language = language;
    return whole;
  };
  if (ends.size() < 2) {
    const std::optional<QString> sure = languageOfOnePart(reading, voicedSeconds(window.stretches));
    if (sure && *sure != window.language) return inItsOwn(*sure);
    return std::nullopt;
  }
  std::optional<QString> opening;
  std::shared_ptr<const CrossKeyValues> openingAudio;
  QStringList read;
  int from = seek;
  for (size_t i = 0; i < ends.size(); ++i) {
    const int to = i + 1 == ends.size() ? windowEnd : std::clamp(frameAt(ends[i]), from + 1, std::min(windowEnd, contentFrames));
    const std::shared_ptr<const CrossKeyValues> audio = encodedPart(bundle, mel, from, to, cancelled);
    if (!audio) return std::nullopt;
    const bool voiced = voiceWithin(window.stretches, from * kSecondsPerFrame, to * kSecondsPerFrame);
    const LanguageDetection partReading = languageReading(bundle, audio);
    if (opensTurn[i]) turn.clear();
    if (voiced) turn << partReading;
    const bool afterLongQuiet = i > 0 && opensTurn[i];
    const QStringList partHeard = afterLongQuiet ? languagesHeardInTurn(heard, partReading, window.language) : heard;
    const QString language = languageOfPart(partReading, window.language, partHeard, voiced, turn);
    read << QStringLiteral("%1 to %2 s %3 (%4)")
                .arg(seconds(from * kSecondsPerFrame), seconds(to * kSecondsPerFrame), language,
                     likeliestLanguages(partReading));
    if (!opening) {
      opening = language;
      openingAudio = audio;
    } else if (language != *opening) {
      qCDebug(lcWhisperWindows).noquote()
          << QStringLiteral("window at %1 s (%2) changes language at %3 s: %4")
                 .arg(seconds(seek * kSecondsPerFrame), likeliestLanguages(reading), seconds(from * kSecondsPerFrame),
                      read.join(QStringLiteral(", ")));
      WindowAudio part{from - seek, i == 1 ? openingAudio : encodedPart(bundle, mel, seek, from, cancelled),
                       stretchesBefore(window.stretches, from * kSecondsPerFrame), *opening, language};
      if (!part.audio) return std::nullopt;
      return part;
    }
    from = to;
  }
  qCDebug(lcWhisperWindows).noquote() << QStringLiteral("window at %1 s (%2) reads as one language: %3")
                                             .arg(seconds(seek * kSecondsPerFrame), likeliestLanguages(reading),
                                                  read.join(QStringLiteral(", ")));
  if (*opening != window.language) return inItsOwn(*opening);
  return std::nullopt;
}

}  // namespace

LanguageDetection readLanguage(const WhisperBundle& bundle, const std::vector<float>& samples,
                               const CancellationToken& cancelled) {
  LanguageDetection detection;
  const LogMel mel = logMelSpectrogram(samples, bundle.model.dimensions().melBins, kWindowSamples);
  const std::vector<float> encoded =
      bundle.lastEncoding->encode(bundle.model, mel.window(0, mel.frames - kWindowFrames), cancelled);
  if (encoded.empty()) return detection;
  float noSpeech = 0;
  detection.logProbabilities = languageLogProbabilities(bundle, bundle.model.crossKeyValues(encoded), &noSpeech);
  if (!detection.logProbabilities.isEmpty()) detection.noSpeechProbability = noSpeech;
  float best = -1e30f;
  for (const auto& [code, logprob] : detection.logProbabilities) {
    if (logprob > best) {
      best = logprob;
      detection.language = code;
    }
  }
  if (detection.logProbabilities.isEmpty()) {  // an English-only model
    detection.language = QStringLiteral("en");
    detection.logProbabilities = {{QStringLiteral("en"), 0.0f}};
  }
  return detection;
}

std::vector<VoicedSpan> voicedStretches(std::span<const float> samples, double windowStart, double windowEnd) {
  const auto sampleAt = [&](double seconds) {
    return std::min(static_cast<std::size_t>(std::max(0.0, seconds) * kSampleRate), samples.size());
  };
  const std::size_t first = sampleAt(windowStart);
  const std::size_t last = sampleAt(windowEnd);
  if (last <= first) return {};
  // The whole window is measured, so that its speech sets how loud a voice
  // must be and a soft closing after a long silence still counts.
  const std::span<const float> measured = samples.subspan(first, last - first);
  const SpeechFrames frames = analyseSpeech(measured);
  std::vector<VoicedSpan> spans = withoutBreath(
      measured, frames,
      withoutHeldSound(frames, withoutSteadySound(frames, voicedSpans(frames, voicedFrames(frames), kShortestVoice))));
  for (VoicedSpan& span : spans) span = {windowStart + span.start, windowStart + span.end};
  return spans;
}

std::optional<double> voiceAfter(const std::vector<VoicedSpan>& stretches, double after) {
  for (const VoicedSpan& span : stretches) {
    if (span.start >= after) return std::max(after, span.start - kVoiceLeadIn);
    if (span.end - after >= kContinuingVoice) return after;
  }
  return std::nullopt;
}

std::vector<double> partEnds(const std::vector<VoicedSpan>& stretches, double windowEnd) {
  struct Pause {
    double at;      // where the part before it ends
    double length;
  };
  std::vector<Pause> pauses;
  for (size_t i = 1; i < stretches.size(); ++i) {
    const double pauseStart = stretches[i - 1].end;
    const double pauseEnd = stretches[i].start;
    if (pauseEnd - pauseStart >= kPartPause)
      pauses.push_back({std::min(pauseStart + kPartTail, (pauseStart + pauseEnd) / 2), pauseEnd - pauseStart});
  }
  if (pauses.size() + 1 > kMostParts) {
    std::stable_sort(pauses.begin(), pauses.end(), [](const Pause& a, const Pause& b) { return a.length > b.length; });
    pauses.resize(kMostParts - 1);
    std::sort(pauses.begin(), pauses.end(), [](const Pause& a, const Pause& b) { return a.at < b.at; });
  }
  std::vector<double> ends;
  for (const Pause& pause : pauses) ends.push_back(pause.at);
  ends.push_back(windowEnd);
  // A part with too little voice to read its language joins the next; the
  // last, the one before it.
  const auto voiceIn = [&](double from, double to) {
    double voiced = 0;
    for (const VoicedSpan& span : stretches) voiced += std::max(0.0, std::min(span.end, to) - std::max(span.start, from));
    return voiced;
  };
  std::vector<double> kept;
  double from = stretches.empty() ? 0 : stretches.front().start;
  for (double end : ends) {
    if (voiceIn(from, end) < kPartVoice && end != windowEnd) continue;
    if (voiceIn(from, end) < kPartVoice && !kept.empty()) kept.pop_back();
    kept.push_back(end);
    from = end;
  }
  return kept;
}

std::vector<bool> partsOpeningTurns(const std::vector<VoicedSpan>& stretches, const std::vector<double>& ends,
                                    const std::vector<double>& shortenedQuiets) {
  std::vector<bool> opens(ends.size(), false);
  if (!opens.empty()) opens.front() = true;
  for (size_t i = 1; i < ends.size(); ++i) {
    // The quiet round where the part before ends: from the last voice before
    // it to the first after it.
    const double boundary = ends[i - 1];
    double quietFrom = -INFINITY;
    double quietTo = INFINITY;
    bool voiceGoesOn = false;
    for (const VoicedSpan& span : stretches) {
      if (span.end <= boundary) quietFrom = std::max(quietFrom, span.end);
      else if (span.start >= boundary) quietTo = std::min(quietTo, span.start);
      else voiceGoesOn = true;
    }
    if (voiceGoesOn) continue;
    const bool holdsShortened = std::any_of(shortenedQuiets.begin(), shortenedQuiets.end(),
                                            [&](double at) { return at >= quietFrom && at <= quietTo; });
    opens[i] = quietTo - quietFrom >= kTurnQuiet || holdsShortened;
  }
  return opens;
}

double voicedSeconds(const std::vector<VoicedSpan>& stretches) {
  double seconds = 0;
  for (const VoicedSpan& span : stretches) seconds += span.end - span.start;
  return seconds;
}

std::vector<float> fallbackTemperatures(const DecodingOptions& options) {
  std::vector<float> temperatures{options.temperature};
  for (int i = 1; i <= options.temperatureFallbackCount && options.temperatureIncrementOnFallback > 0; ++i) {
    const float next = options.temperature + options.temperatureIncrementOnFallback * static_cast<float>(i);
    if (next > 1.0f + 1e-6f) break;
    temperatures.push_back(next);
  }
  return temperatures;
}

namespace {

// The window options every window of a walk starts from.
WindowOptions walkWindowOptions(const DecodingOptions& options) {
  WindowOptions windowOptions;
  windowOptions.translate = options.translate;
  windowOptions.withoutTimestamps = options.withoutTimestamps;
  windowOptions.cancelled = options.cancelled;
  windowOptions.sampleLength = options.sampleLength;
  windowOptions.maxInitialTimestamp = options.maxInitialTimestamp.value_or(1.0f);
  windowOptions.suppressBlank = true;
  windowOptions.suppressTokens.assign(options.suppressTokens.begin(), options.suppressTokens.end());
  return windowOptions;
}

// A window the walk reads: where it starts, its audio whole, and, when it
// changes language, the part of it before the change, which is decoded in
// its stead.
struct WalkedWindow {
  int seek = 0;
  bool opensAfterQuiet = false;
  WindowAudio whole;
  std::optional<WindowAudio> part;
  std::optional<LanguageDetection> reading;  // of the whole window, when the language is not pinned

  double offset() const { return seek * kSecondsPerFrame; }
  const WindowAudio& decoded() const { return part ? *part : whole; }
  double end() const { return (seek + decoded().frames) * kSecondsPerFrame; }
};

// Whether the voice measure hears voice under the segment: under the times
// of its words, when it has any, else under its own. A segment's times run
// from the timestamp before it, which after a sentence can lie well inside
// the quiet the model read it into (" friends." over the first second of a
// long silence, its times reaching back into the last of the voice before
// it); its words' times are where it was said. A word is not judged alone:
// the first words after a pause are timed a second or two early, into the
// quiet before the voice, and they were said.
bool voiceUnder(const RecognizedSegment& segment, const std::vector<VoicedSpan>& stretches) {
  if (segment.words.isEmpty()) return voiceWithin(stretches, segment.start, segment.end);
  return std::any_of(segment.words.begin(), segment.words.end(),
                     [&](const RecognizedWord& word) { return voiceWithin(stretches, word.start, word.end); });
}

// One walk over a recording's windows, as transcribeSamples describes it.
class WindowWalk {
 public:
  WindowWalk(const WhisperBundle& bundle, const std::vector<float>& samples, const DecodingOptions& options,
             const WalkShare& share, std::vector<WindowTrace>* trace)
      : m_bundle(bundle),
        m_options(options),
        m_share(share),
        m_trace(trace),
        m_mel(logMelSpectrogram(samples, bundle.model.dimensions().melBins, kWindowSamples, share.loudest)),
        m_contentFrames(m_mel.frames - kWindowFrames),
        m_audioSeconds(static_cast<double>(samples.size()) / kSampleRate),
        m_windowOptions(walkWindowOptions(options)),
        m_temperatures(fallbackTemperatures(options)),
        m_context(options.promptTokens.begin(), options.promptTokens.end()),
        m_contextLimit(static_cast<size_t>(bundle.model.dimensions().textPositions / 2 - 1)),
        m_voiceOf(samples) {
    m_result.timings.inputAudioSeconds = m_audioSeconds;
    settleTheRecordingsLanguage();
  }

  TranscriptionResult run(std::atomic<double>* progress) {
    const int lastStart =
        std::isfinite(m_share.windowsUntil) ? std::min(m_contentFrames, frameAt(m_share.windowsUntil)) : m_contentFrames;
    int seek = 0;
    while (seek < lastStart && !m_options.cancelled.isCancelled()) {
      const int afterQuiet = pastLeadingQuiet(m_voiceOf, seek, m_contentFrames, m_leadInFor);
      const bool opensAfterQuiet = afterQuiet != seek;
      seek = afterQuiet;
      if (lastStart < m_contentFrames && seek >= lastStart) break;
      const std::optional<int> next = readWindow(seek, opensAfterQuiet);
      if (!next) break;
      seek = *next;
      if (progress) progress->store(std::min(1.0, static_cast<double>(seek) / std::max(1, m_contentFrames)));
    }
    if (!m_pinned) m_result.language = m_spokenTime.longest().value_or(m_spoken.value_or(QString()));
    QStringList texts;
    for (const RecognizedSegment& segment : m_result.segments) texts << segment.text;
    m_result.text = texts.join(QString()).trimmed();
    return std::move(m_result);
  }

 private:
  bool cancelled() const { return m_options.cancelled.isCancelled(); }

  // A named language is the whole recording's unless the options ask for
  // each window's own; then it is only where the reading starts. Asked for
  // the recording's language at most once, and only when the first window
  // cannot decide its own.
  void settleTheRecordingsLanguage() {
    const bool multilingual = !m_bundle.tokenizer->specials().languages.isEmpty();
    const bool named = m_options.language && !m_options.language->isEmpty();
    m_pinned = !multilingual || (named && !m_options.detectLanguage);
    if (multilingual && named) {
      if (!languageToken(m_bundle, *m_options.language))
        throw RecognizerError(QStringLiteral("The speech model does not know the language \"%1\".")
                                  .arg(*m_options.language)
                                  .toStdString());
      m_spoken = m_options.language;
    }
    if (m_pinned) {
      m_result.language = multilingual ? *m_options.language : QStringLiteral("en");
      if (multilingual) m_windowOptions.languageToken = languageToken(m_bundle, *m_options.language);
    }
    m_startLanguageAsked = !m_options.startLanguage || m_pinned || m_spoken;
    m_contextLanguage = m_result.language;
  }

  // Reads the window at `seek`: where the next one starts, or nothing when
  // the walk is cancelled.
  std::optional<int> readWindow(int seek, bool opensAfterQuiet) {
    std::optional<WalkedWindow> window = encodedWindow(seek, opensAfterQuiet);
    if (!window) return std::nullopt;
    if (!m_pinned) chooseLanguage(*window);
    if (cancelled()) return std::nullopt;
    FallbackOutcome outcome = decodeInItsLanguage(*window);
    const QString language = readAgainIfLost(*window, outcome);
    if (cancelled()) return std::nullopt;  // a window cut short is not text
    const WindowAudio& decoded = window->decoded();
    const DecodedWindow& read = outcome.window();
    const std::optional<QString> silence = silenceRule(read, decoded.stretches, decoded.frames * kSecondsPerFrame, m_options);
    if (m_trace) m_trace->push_back({window->offset(), read, silence.has_value(), outcome.attempts, language});
    if (silence) {
      skipAsSilence(*window, read, *silence);
      return window->seek + decoded.frames;
    }
    return keepSegments(*window, outcome, language);
  }

  // The window at `seek` encoded whole, with its voice. A window that runs
  // past the audio is padded with zeros of the scaled log-mel, as Whisper's
  // own transcribe() pads the windows it decodes, rather than the log-mel of
  // silence.
  std::optional<WalkedWindow> encodedWindow(int seek, bool opensAfterQuiet) {
    WalkedWindow window;
    window.seek = seek;
    window.opensAfterQuiet = opensAfterQuiet;
    window.whole.frames = std::min(kWindowFrames, m_contentFrames - seek);
    const std::vector<float> encoded =
        m_bundle.lastEncoding->encode(m_bundle.model, m_mel.window(seek, m_contentFrames), m_options.cancelled);
    if (encoded.empty()) return std::nullopt;  // cancelled inside the encoder
    window.whole.audio = m_bundle.model.crossKeyValues(encoded);
    window.whole.stretches = m_voiceOf.stretches(window.offset(), (seek + window.whole.frames) * kSecondsPerFrame);
    window.whole.language = m_result.language;
    return window;
  }

  // The language the window is decoded in, and the part before a change of
  // language in it, which is decoded instead of the whole.
  void chooseLanguage(WalkedWindow& window) {
    window.reading = languageReading(m_bundle, window.whole.audio);
    if (readsRestOfPart(window)) return;
    const std::optional<QString> chosen =
        window.seek == 0 && m_options.chooseLanguage ? m_options.chooseLanguage(*window.reading) : std::nullopt;
    if (chosen && languageToken(m_bundle, *chosen)) {
      m_spoken = chosen;
      window.whole.language = *chosen;
    } else {
      const double voiced = voicedSeconds(window.whole.stretches);
      if (!m_startLanguageAsked) {
        m_startLanguageAsked = true;
        if (!m_spoken && !decidesItsOwnLanguage(*window.reading, voiced))
          m_spoken = askedStartLanguage(m_bundle, m_options, window.offset());
      }
      window.whole.language = windowLanguage(*window.reading, voiced, m_spoken);
      // A window that starts where the one before changed language starts in
      // the language that change found, unless it decides its own: read
      // afresh, a short part in another language than the recording's goes
      // back to the recording's.
      if (m_changedLanguage && m_changedLanguage->first == window.seek && !decidesItsOwnLanguage(*window.reading, voiced))
        window.whole.language = m_changedLanguage->second;
      window.part = partBeforeLanguageChange(m_bundle, m_mel, window.seek, m_contentFrames, *window.reading,
                                             window.whole, m_share.shortenedQuiets, m_options.cancelled);
      // A part moves the recording off its language as a window would.
      if (window.part && voicedSeconds(window.part->stretches) >= kLanguageVoice) m_spoken = window.part->language;
    }
    m_changedLanguage.reset();
    if (window.part && !window.part->languageAfter.isEmpty())
      m_changedLanguage = {window.seek + window.part->frames, window.part->languageAfter};
    m_windowOptions.languageToken = languageToken(m_bundle, window.decoded().language);
  }

  // A part cut at a change of language is in its language up to the
  // change: where its reading stopped short of the change with voice still
  // unread, the window that starts there is the rest of the part, in the
  // part's language, and the window after it starts at the change. Read as
  // part of the window after the change, the last sentence before it comes
  // out in the other language's words, or not at all.
  bool readsRestOfPart(WalkedWindow& window) {
    if (!m_unreadPart || window.seek >= m_unreadPart->end) {
      m_unreadPart.reset();
      return false;
    }
    const UnreadPart rest = *m_unreadPart;
    m_unreadPart.reset();
    const double end = rest.end * kSecondsPerFrame;
    WindowAudio part{rest.end - window.seek, encodedPart(m_bundle, m_mel, window.seek, rest.end, m_options.cancelled),
                     stretchesBefore(window.whole.stretches, end), rest.language, rest.languageAfter};
    if (!part.audio) return false;
    qCDebug(lcWhisperWindows).noquote() << QStringLiteral("window at %1 s reads the rest of the part in %2, up to the "
                                                          "change to %3 at %4 s")
                                               .arg(seconds(window.offset()), rest.language, rest.languageAfter,
                                                    seconds(end));
    window.part = std::move(part);
    m_changedLanguage = {rest.end, rest.languageAfter};
    m_windowOptions.languageToken = languageToken(m_bundle, rest.language);
    return true;
  }

  // After a part cut at a change of language: whether its reading, cut at
  // `nextSeek`, left voice before the change unread.
  void noteUnreadPart(const WalkedWindow& window, int nextSeek) {
    if (!window.part || window.part->languageAfter.isEmpty()) return;
    const int end = window.seek + window.part->frames;
    if (nextSeek >= end) return;
    if (voiceBetween(window.part->stretches, nextSeek * kSecondsPerFrame, end * kSecondsPerFrame) < kPartVoice) return;
    m_unreadPart = UnreadPart{end, window.part->language, window.part->languageAfter};
  }

  // The window decoded at rising temperatures in its language. The text
  // before prompts only a window decoded in its language and heard in that
  // one too: text in another would draw the window into it ("Danke." for an
  // English "Thank you." after German).
  FallbackOutcome decodeInItsLanguage(const WalkedWindow& window) {
    const WindowAudio& decoded = window.decoded();
    const bool mayChangeLanguage =
        window.reading && (window.reading->language != decoded.language || m_contextLanguage != decoded.language);
    if (m_options.guardPreviousText && mayChangeLanguage)
      m_context.assign(m_options.promptTokens.begin(), m_options.promptTokens.end());
    m_windowOptions.promptTokens = m_context;
    return decodeWithFallback(m_bundle, decoded.audio, {decoded.stretches, window.opensAfterQuiet}, m_windowOptions,
                              m_temperatures, m_options, window.seek, m_share.decode);
  }

  // A window with voice is never lost because a decode in another language
  // than its own failed: it is decoded again in the one it reads likeliest,
  // and keeps that reading when it is the better. The language its kept
  // reading is in.
  QString readAgainIfLost(const WalkedWindow& window, FallbackOutcome& outcome) {
    const WindowAudio& decoded = window.decoded();
    const double voiced = voicedSeconds(decoded.stretches);
    const bool lost = readAsSilence(outcome.window(), m_options) || needsFallback(outcome.window(), m_options);
    if (!window.reading || window.part || window.reading->language == decoded.language || voiced < kRedecodedVoice ||
        cancelled() || !lost)
      return decoded.language;
    const std::optional<int> token = languageToken(m_bundle, window.reading->language);
    if (!token) return decoded.language;
    m_windowOptions.languageToken = token;
    FallbackOutcome other = decodeWithFallback(m_bundle, decoded.audio, {decoded.stretches, window.opensAfterQuiet},
                                               m_windowOptions, m_temperatures, m_options, window.seek, m_share.decode);
    const bool better = !cancelled() && readsBetter(other, outcome, voiced, m_options);
    qCDebug(lcWhisperWindows).noquote()
        << QStringLiteral("window at %1 s failed in %2 (log-probability %3, no-speech %4); in %5: %6 (%7, %8)")
               .arg(seconds(window.offset()), decoded.language)
               .arg(outcome.window().avgLogprob, 0, 'f', 3)
               .arg(outcome.window().noSpeechProb, 0, 'f', 3)
               .arg(window.reading->language, better ? QStringLiteral("kept") : QStringLiteral("not kept"))
               .arg(other.window().avgLogprob, 0, 'f', 3)
               .arg(other.window().noSpeechProb, 0, 'f', 3);
    if (!better) {
      m_windowOptions.languageToken = languageToken(m_bundle, decoded.language);
      return decoded.language;
    }
    outcome = std::move(other);
    if (voiced >= kLanguageVoice) m_spoken = window.reading->language;
    return window.reading->language;
  }

  // At debug level: the live pass reads each window again and again, and a
  // side that stays quiet would fill the log.
  static void skipAsSilence(const WalkedWindow& window, const DecodedWindow& read, const QString& rule) {
    qCDebug(lcWhisperWindows).noquote()
        << QStringLiteral("window %1-%2 s skipped as silence (%3): no-speech %4, log-probability %5 at temperature %6")
               .arg(seconds(window.offset()), seconds(window.end()), rule)
               .arg(read.noSpeechProb, 0, 'f', 3)
               .arg(read.avgLogprob, 0, 'f', 3)
               .arg(read.temperature, 0, 'f', 1);
  }

  // The window's segments, with their words when asked, and where the next
  // window starts.
  WindowCut cutWithWords(const WalkedWindow& window, const DecodedWindow& read) {
    const WindowAudio& decoded = window.decoded();
    WindowCut cut = cutIntoSegments(m_bundle, read, window.seek, decoded.frames);
    QVector<RecognizedSegment>& segments = cut.segments;
    if (m_options.wordTimestamps && !segments.isEmpty()) {
      attachWords(m_bundle, decoded.audio, m_windowOptions, read, decoded.frames, window.offset(), m_lastSpeech,
                  segments);
      // A cut at a timestamp can fall inside a word, which the next window
      // would then lose or say again; the last word's end cannot.
      if (!cut.closed) {
        const std::optional<double> end = speechEnd(segments);
        if (end && *end > window.offset()) {
          cut.nextSeek = static_cast<int>(std::lround(*end / kSecondsPerFrame));
          cut.by = QStringLiteral("the last word's end");
        }
      }
    }
    // A single timestamp says the window's speech is over; after a long
    // pause the model often says so over a closing it never read.
    if (cut.closed && !segments.isEmpty()) {
      const double end = speechEnd(segments).value_or(window.offset());
      if (const std::optional<double> voice = voiceAfter(decoded.stretches, end)) {
        cut.nextSeek = frameAt(*voice);
        cut.by = QStringLiteral("the voice after the last word");
      }
    }
    // The timestamp rules make every cut advance; never loop on a window.
    if (cut.nextSeek <= window.seek) cut.nextSeek = window.seek + decoded.frames;
    holdWithin(segments, std::min(cut.nextSeek * kSecondsPerFrame, m_audioSeconds));
    clearEmptySegments(segments);
    for (RecognizedSegment& segment : segments) segment.voiceHeard = voiceUnder(segment, decoded.stretches);
    return cut;
  }

  // Adds the window's segments to the result and its text to the next
  // prompt; where the next window starts.
  int keepSegments(const WalkedWindow& window, const FallbackOutcome& outcome, const QString& language) {
    const DecodedWindow& read = outcome.window();
    WindowCut cut = cutWithWords(window, read);
    const QVector<RecognizedSegment>& segments = cut.segments;
    if (m_options.wordTimestamps) {
      if (const std::optional<double> end = speechEnd(segments)) m_lastSpeech = *end;
    }
    qCDebug(lcWhisperWindows).noquote()
        << QStringLiteral("window %1-%2 s: %3 segment(s) at temperature %4 (log-probability %5, no-speech %6, "
                          "compression %7, weakest sentence %12); cut at %8 s, %9; in %10%11")
               .arg(seconds(window.offset()), seconds(window.end()))
               .arg(segments.size())
               .arg(read.temperature, 0, 'f', 1)
               .arg(read.avgLogprob, 0, 'f', 3)
               .arg(read.noSpeechProb, 0, 'f', 3)
               .arg(read.compressionRatio, 0, 'f', 2)
               .arg(seconds(cut.nextSeek * kSecondsPerFrame), cut.by, language,
                    window.reading ? QStringLiteral(" (read %1)").arg(likeliestLanguages(*window.reading)) : QString())
               .arg(weakestSentence(m_bundle, read), 0, 'f', 2);
    for (RecognizedSegment segment : segments) {
      segment.id = m_segmentId++;
      m_context.insert(m_context.end(), segment.tokens.begin(), segment.tokens.end());
      m_result.segments.push_back(std::move(segment));
    }
    carryIntoNextPrompt(outcome);
    noteUnreadPart(window, cut.nextSeek);
    if (!segments.isEmpty()) m_contextLanguage = language;
    if (!m_pinned) m_spokenTime.add(language, (cut.nextSeek - window.seek) * kSecondsPerFrame);
    return cut.nextSeek;
  }

  // The window's text goes on into the next prompt unless the window showed
  // that prompt at fault.
  void carryIntoNextPrompt(const FallbackOutcome& outcome) {
    if (!m_options.conditionOnPreviousText) {
      m_context.assign(m_options.promptTokens.begin(), m_options.promptTokens.end());
    } else if (!carriesIntoNextPrompt({outcome.lastTemperature(), outcome.attempts.size(), outcome.readWithoutPreviousText},
                                      m_options.guardPreviousText)) {
      m_context.clear();
    }
    if (m_context.size() > m_contextLimit)
      m_context.erase(m_context.begin(), m_context.end() - static_cast<long>(m_contextLimit));
  }

  const WhisperBundle& m_bundle;
  const DecodingOptions& m_options;
  const WalkShare& m_share;
  std::vector<WindowTrace>* m_trace;
  const LogMel m_mel;
  const int m_contentFrames;
  const double m_audioSeconds;
  WindowOptions m_windowOptions;
  const std::vector<float> m_temperatures;
  // What the next window is prompted with: the prompt tokens, then (when
  // asked) the text of the windows before it, until one needed a high
  // temperature or the guard starts it over.
  std::vector<int> m_context;
  const size_t m_contextLimit;
  QString m_contextLanguage;  // that of the text in the context, once there is any
  bool m_pinned = false;
  std::optional<QString> m_spoken;
  bool m_startLanguageAsked = false;
  SpokenTime m_spokenTime;
  WindowVoice m_voiceOf;
  int m_segmentId = 0;
  double m_lastSpeech = 0;
  std::optional<double> m_leadInFor;  // the voice a window last opened back inside the quiet for
  std::optional<std::pair<int, QString>> m_changedLanguage;  // where the last window was cut at a change, and to which
  struct UnreadPart {
    int end = 0;  // the change of language it was cut at
    QString language;
    QString languageAfter;
  };
  std::optional<UnreadPart> m_unreadPart;  // what the last part's reading left before its change
  TranscriptionResult m_result;
};

}  // namespace

TranscriptionResult transcribeSamples(const WhisperBundle& bundle, const std::vector<float>& samples,
                                      const DecodingOptions& options, std::atomic<double>* progress,
                                      std::vector<WindowTrace>* trace, const WalkShare& share) {
  return WindowWalk(bundle, samples, options, share, trace).run(progress);
}

}  // namespace brevio::whisper
