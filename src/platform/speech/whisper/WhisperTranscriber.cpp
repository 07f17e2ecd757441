#include "platform/speech/whisper/WhisperTranscriber.h"

#include "platform/core/Log.h"
#include "platform/speech/AgreedLanguage.h"
#include "platform/speech/VoiceActivity.h"
#include "platform/speech/whisper/LogMel.h"
#include "platform/speech/whisper/PreviousTextPrompt.h"
#include "platform/speech/whisper/PromptGuard.h"
#include "platform/speech/whisper/TextOverPart.h"
#include "platform/speech/whisper/WindowSegments.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace brevio::whisper {

// Its debug lines stay off until a rule turns them on
// (QT_LOGGING_RULES="in.corvellan.Brevio.WhisperWindows.debug=true").
Q_LOGGING_CATEGORY(lcWhisperWindows, "in.corvellan.Brevio.WhisperWindows", QtInfoMsg)

namespace {

std::optional<int> languageToken(const WhisperBundle& bundle, const QString& code) {
  for (const auto& language : bundle.tokenizer->specials().languages)
    if (language.first == code) return language.second;
  return std::nullopt;
}

// Under this much voice a window's language reading is a guess: a short
// closing is read as any language.
constexpr double kLanguageVoice = 10.0;

// A voice that starts in a window's last moments lies too briefly inside it
// for the voice measure, and the model reads such a window as silence: the
// next window would open on the voice's second syllable ("rinter" for "the
// printer"). Measured a little past the window's end, it is heard where it
// starts; the lead-in is as for any voice after a quiet.
std::optional<double> voiceAcrossTheEnd(WindowVoice& voiceOf, double from, double to, int contentFrames) {
  const double past = std::min(to + kVoiceLeadIn, contentFrames * kSecondsPerFrame);
  if (past <= to) return std::nullopt;
  for (const VoicedSpan& span : voiceOf.measure(from, past))
    if (span.start < to && span.end > to) return std::max(from, span.start - kVoiceLeadIn);
  return std::nullopt;
}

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
  std::optional<double> voice = voiceAfter(voiceOf.stretches(from, to), from);
  if (!voice) voice = voiceAcrossTheEnd(voiceOf, from, to, contentFrames);
  if (!voice) return seek;
  double quietFrom = from;
  if (*voice > from && leadInFor != *voice) {
    const double back = std::max(0.0, from - kLongQuiet);
    quietFrom = back;
    // A voice still sounding at `from` (the words a window just read, which
    // the voice measure hears a little past their last timestamp) leaves no
    // quiet before it: the window would open back over words already read.
    for (const VoicedSpan& span : voiceOf.measure(back, to))
      if (span.start < from) quietFrom = std::max(quietFrom, std::min(span.end, from));
  }
  if (*voice - quietFrom < kLongQuiet) return seek;
  if (quietFrom < from) leadInFor = *voice;
  const double start = std::max(quietFrom, *voice + kVoiceLeadIn - kQuietLeadIn);
  qCDebug(lcWhisperWindows).noquote() << QStringLiteral("quiet from %1 s: the next window starts at %2 s, before the voice at %3 s")
                                             .arg(shownSeconds(quietFrom), shownSeconds(start), shownSeconds(*voice + kVoiceLeadIn));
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
             .arg(shownSeconds(offset), language.value_or(QStringLiteral("none")));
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

// This much voice before a reading's first word was said and left unread.
// A window opens at most a second before the voice it starts on, and its
// first word is timed into the quiet before it rather than after.
constexpr double kSkippedVoice = 1.0;

// When the first word of the segments starts, if any has words.
std::optional<double> firstWordStart(const QVector<RecognizedSegment>& segments) {
  for (const RecognizedSegment& segment : segments)
    if (!segment.words.isEmpty()) return segment.words.front().start;
  return std::nullopt;
}

// Where a window's opening ends, read before its first word at `first`: at
// the start of the voice that word is in, when that voice starts a second
// or more into the window; else at the word.
double openingEnd(const std::vector<VoicedSpan>& stretches, double windowStart, double first) {
  for (const VoicedSpan& span : stretches)
    if (span.start <= first && first < span.end && span.start >= windowStart + kSkippedVoice) return span.start;
  return first;
}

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
  // The whole window decoded in its language before its parts were judged,
  // with the walk's prompt and options as that decode left them: the
  // window's text, where it is not cut.
  struct EarlyRead {
    FallbackOutcome outcome;
    QString language;
    std::vector<int> context;
    WindowOptions options;
  };
  std::optional<EarlyRead> early;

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
    if (const std::optional<int> past = pastVoicelessWindow(seek)) return *past;
    std::optional<WalkedWindow> window = encodedWindow(seek, opensAfterQuiet);
    if (!window) return std::nullopt;
    if (!m_pinned) chooseLanguage(*window);
    if (cancelled()) return std::nullopt;
    FallbackOutcome outcome = decodedEarly(*window) ? takeEarlyRead(*window) : decodeInItsLanguage(*window);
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

  // Where the next window starts when the voice measure hears no voice in
  // the window at `seek`: such a window is silence whatever the model would
  // read there (silenceRule), so it is neither encoded nor decoded. A long
  // quiet with no voice after it in the window, or the minutes a recording
  // runs on after its last word, would cost an encoder pass each 30 s.
  std::optional<int> pastVoicelessWindow(int seek) {
    const int frames = std::min(kWindowFrames, m_contentFrames - seek);
    const double from = seek * kSecondsPerFrame;
    const double to = (seek + frames) * kSecondsPerFrame;
    if (frames * kSecondsPerFrame < kJudgedWindow || !m_voiceOf.stretches(from, to).empty()) return std::nullopt;
    if (m_trace) m_trace->push_back({from, DecodedWindow{}, true, {}, QString()});
    qCDebug(lcWhisperWindows).noquote()
        << QStringLiteral("window %1-%2 s skipped as silence (no voice heard) unread").arg(shownSeconds(from), shownSeconds(to));
    m_changedLanguage.reset();
    return seek + frames;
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
      const PartTextCheck textShowsAnotherLanguage = [&](int from, int to) { return textOverPartDoubts(window, from, to); };
      window.part = partBeforeLanguageChange(m_bundle, m_mel, window.seek, m_contentFrames, *window.reading,
                                             window.whole, m_share.shortenedQuiets, m_heard, textShowsAnotherLanguage,
                                             m_options.cancelled);
      for (const QString& language : otherLanguagesHeard(*window.reading, window.whole.language, true))
        if (!m_heard.contains(language)) m_heard << language;
      // A part moves the recording off its language as a window would.
      if (window.part && voicedSeconds(window.part->stretches) >= kLanguageVoice) m_spoken = window.part->language;
    }
    m_changedLanguage.reset();
    if (window.part && !window.part->languageAfter.isEmpty())
      m_changedLanguage = {window.seek + window.part->frames, window.part->languageAfter};
    m_windowOptions.languageToken = languageToken(m_bundle, window.decoded().language);
  }

  // Whether the text the window decodes in its language over the part
  // [from, to) (frames) shows the part in another: the window is decoded
  // whole on the first part asked of, and that decode is its text where it
  // is not cut.
  PartText textOverPartDoubts(WalkedWindow& window, int from, int to) {
    if (!window.early) {
      const std::vector<int> context = m_context;
      const WindowOptions options = m_windowOptions;
      m_windowOptions.languageToken = languageToken(m_bundle, window.whole.language);
      FallbackOutcome outcome = decodeInItsLanguage(window);
      window.early = WalkedWindow::EarlyRead{std::move(outcome), window.whole.language, m_context, m_windowOptions};
      m_context = context;
      m_windowOptions = options;
    }
    if (cancelled()) return PartText::AnotherLanguage;
    const DecodedWindow& read = window.early->outcome.window();
    const double start = (from - window.seek) * kSecondsPerFrame;
    const double end = (to - window.seek) * kSecondsPerFrame;
    const TextOverPart over = textOverPart(read, m_bundle.tokenizer->specials().timestampBegin,
                                           window.whole.frames * kSecondsPerFrame, start, end);
    const double voiced = voiceBetween(window.whole.stretches, from * kSecondsPerFrame, to * kSecondsPerFrame);
    const bool another = textShowsAnotherLanguage(over, voiced, encodingBlendsParts(m_bundle.model.dimensions()));
    // Text that ended before the part's voice starts says nothing of it.
    const auto voice = std::find_if(window.whole.stretches.begin(), window.whole.stretches.end(),
                                    [&](const VoicedSpan& span) { return span.end > from * kSecondsPerFrame; });
    const bool unread =
        another && over.tokens.empty() && voice != window.whole.stretches.end() &&
        textEndsBy(read, m_bundle.tokenizer->specials().timestampBegin,
                   std::max(voice->start, from * kSecondsPerFrame) - window.offset());
    const PartText says = unread ? PartText::Unread : another ? PartText::AnotherLanguage : PartText::InTheWindowsLanguage;
    qCDebug(lcWhisperWindows).noquote()
        << QStringLiteral("the text the window at %1 s decoded in %2 over its part %3 to %4 s (voice %5 s) %6: %7 "
                          "token(s), mean log-probability %8, \"%9\"")
               .arg(shownSeconds(window.offset()), window.whole.language, shownSeconds(from * kSecondsPerFrame),
                    shownSeconds(to * kSecondsPerFrame))
               .arg(voiced, 0, 'f', 2)
               .arg(unread    ? QStringLiteral("says nothing, the decode having ended before its voice")
                    : another ? QStringLiteral("shows another language")
                              : QStringLiteral("is in it"))
               .arg(over.tokens.size())
               .arg(over.meanLogProbability, 0, 'f', 3)
               .arg(m_bundle.tokenizer->decode(QVector<int>(over.tokens.begin(), over.tokens.end())));
    return says;
  }

  // Whether the walk decoded the window whole, in the language it is read
  // in, before judging its parts.
  static bool decodedEarly(const WalkedWindow& window) {
    return window.early && !window.part && window.early->language == window.whole.language;
  }

  FallbackOutcome takeEarlyRead(WalkedWindow& window) {
    m_context = std::move(window.early->context);
    m_windowOptions = std::move(window.early->options);
    FallbackOutcome outcome = std::move(window.early->outcome);
    window.early.reset();
    return outcome;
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
                                               .arg(shownSeconds(window.offset()), rest.language, rest.languageAfter,
                                                    shownSeconds(end));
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
               .arg(shownSeconds(window.offset()), decoded.language)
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
               .arg(shownSeconds(window.offset()), shownSeconds(window.end()), rule)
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

  // A reading can open on words said seconds into its window and leave what
  // was said before them unread: base went from the end of one sentence
  // straight to the one after the next, at a window's start, losing a whole
  // sentence between. With a second or more of voice before its first word,
  // the window's opening up to that word is read as a window of its own,
  // and the walk goes on from where that reading ends. The opening ends
  // where the voice the first word is in starts, so that no word is cut in
  // two. A reading of the opening that says nothing leaves the window as it
  // was read; a walk without a no-speech threshold cannot tell, and keeps
  // every window as the model read it.
  void readSkippedOpening(WalkedWindow& window, FallbackOutcome& outcome, WindowCut& cut) {
    if (!m_options.wordTimestamps || !m_options.noSpeechThreshold || window.part || cancelled()) return;
    const std::optional<double> first = firstWordStart(cut.segments);
    if (!first) return;
    const double skipped = voiceBetween(window.whole.stretches, window.offset(), *first);
    if (skipped < kSkippedVoice) return;
    const double end = openingEnd(window.whole.stretches, window.offset(), *first);
    const int endFrame = frameAt(end);
    WindowAudio opening{endFrame - window.seek,
                        encodedPart(m_bundle, m_mel, window.seek, endFrame, m_options.cancelled),
                        stretchesBefore(window.whole.stretches, end), window.whole.language, {}};
    if (!opening.audio) return;
    const std::vector<int> context = m_context;
    const WindowOptions options = m_windowOptions;
    window.part = std::move(opening);
    FallbackOutcome reread = decodeInItsLanguage(window);
    const WindowAudio& part = *window.part;
    WindowCut openingCut;
    if (!cancelled() && !silenceRule(reread.window(), part.stretches, part.frames * kSecondsPerFrame, m_options))
      openingCut = cutWithWords(window, reread.window());
    if (!firstWordStart(openingCut.segments)) {
      window.part.reset();
      m_context = context;
      m_windowOptions = options;
      return;
    }
    qCDebug(lcWhisperWindows).noquote()
        << QStringLiteral("window at %1 s read from its first word at %2 s, %3 s of voice before it unread: its "
                          "opening up to %4 s read alone")
               .arg(shownSeconds(window.offset()), shownSeconds(*first))
               .arg(skipped, 0, 'f', 2)
               .arg(shownSeconds(end));
    outcome = std::move(reread);
    cut = std::move(openingCut);
  }

  // Adds the window's segments to the result and its text to the next
  // prompt; where the next window starts.
  int keepSegments(WalkedWindow& window, FallbackOutcome& outcome, const QString& language) {
    WindowCut cut = cutWithWords(window, outcome.window());
    readSkippedOpening(window, outcome, cut);
    const DecodedWindow& read = outcome.window();
    const QVector<RecognizedSegment>& segments = cut.segments;
    if (m_options.wordTimestamps) {
      if (const std::optional<double> end = speechEnd(segments)) m_lastSpeech = *end;
    }
    qCDebug(lcWhisperWindows).noquote()
        << QStringLiteral("window %1-%2 s: %3 segment(s) at temperature %4 (log-probability %5, no-speech %6, "
                          "compression %7, weakest sentence %12); cut at %8 s, %9; in %10%11")
               .arg(shownSeconds(window.offset()), shownSeconds(window.end()))
               .arg(segments.size())
               .arg(read.temperature, 0, 'f', 1)
               .arg(read.avgLogprob, 0, 'f', 3)
               .arg(read.noSpeechProb, 0, 'f', 3)
               .arg(read.compressionRatio, 0, 'f', 2)
               .arg(shownSeconds(cut.nextSeek * kSecondsPerFrame), cut.by, language,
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
    if (!segments.isEmpty() && !m_heard.contains(language)) m_heard << language;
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
  QStringList m_heard;  // the languages windows were read in, and those their readings also heard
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
  const engine::ScratchPool::Keeping keptScratch = bundle.model.keepScratch();
  return WindowWalk(bundle, samples, options, share, trace).run(progress);
}
}  // namespace brevio::whisper

