#include "platform/speech/whisper/PartLanguages.h"

#include "platform/speech/AgreedLanguage.h"
#include "platform/speech/whisper/EncodedWindowMemo.h"
#include "platform/speech/whisper/WindowVoice.h"
#include "platform/speech/whisper/WindowsLog.h"

#include <algorithm>
#include <cmath>

namespace brevio::whisper {

namespace {

// A pause this long between voiced stretches ends a part of a window: the
// synthetic voices pause about 0.3 s at a comma, a speaker who hands over
// or goes on to the next sentence longer.
constexpr double kPartPause = 0.5;
// How far into the pause after it a part reaches: a soft last sound lies
// under the voice measure's threshold.
constexpr double kPartTail = 1.0;

// How many parts of a window are read at most (it is cut at its longest
// pauses): each costs an encoder pass, once, as the window is read again
// part by part from the encodings kept for it.
constexpr size_t kMostParts = 8;
static_assert(EncodedWindowMemo::kKeptWindows >= kMostParts + 1,
              "a window and all its parts stay encoded while it is read");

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
}  // namespace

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

QString likeliestLanguages(const LanguageDetection& reading) {
  QVector<QPair<QString, float>> sorted = reading.logProbabilities;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  QStringList shown;
  for (qsizetype i = 0; i < std::min<qsizetype>(3, sorted.size()); ++i)
    shown << QStringLiteral("%1 %2").arg(sorted[i].first).arg(std::exp(sorted[i].second), 0, 'f', 2);
  return shown.join(QStringLiteral(", ")) +
         QStringLiteral("; no-speech %1").arg(reading.noSpeechProbability.value_or(0.0f), 0, 'f', 2);
}

std::shared_ptr<const CrossKeyValues> encodedPart(const WhisperBundle& bundle, const LogMel& mel, int from, int to,
                                                  const CancellationToken& cancelled) {
  const std::vector<float> encoded = bundle.lastEncoding->encode(bundle.model, mel.window(from, to), cancelled);
  if (encoded.empty()) return nullptr;
  return bundle.model.crossKeyValues(encoded);
}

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
                                               .arg(shownSeconds(seek * kSecondsPerFrame), likeliestLanguages(reading),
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
                .arg(shownSeconds(from * kSecondsPerFrame), shownSeconds(to * kSecondsPerFrame), language,
                     likeliestLanguages(partReading));
    if (!opening) {
      opening = language;
      openingAudio = audio;
    } else if (language != *opening) {
      qCDebug(lcWhisperWindows).noquote()
          << QStringLiteral("window at %1 s (%2) changes language at %3 s: %4")
                 .arg(shownSeconds(seek * kSecondsPerFrame), likeliestLanguages(reading), shownSeconds(from * kSecondsPerFrame),
                      read.join(QStringLiteral(", ")));
      WindowAudio part{from - seek, i == 1 ? openingAudio : encodedPart(bundle, mel, seek, from, cancelled),
                       stretchesBefore(window.stretches, from * kSecondsPerFrame), *opening, language};
      if (!part.audio) return std::nullopt;
      return part;
    }
    from = to;
  }
  qCDebug(lcWhisperWindows).noquote() << QStringLiteral("window at %1 s (%2) reads as one language: %3")
                                             .arg(shownSeconds(seek * kSecondsPerFrame), likeliestLanguages(reading),
                                                  read.join(QStringLiteral(", ")));
  if (*opening != window.language) return inItsOwn(*opening);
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
}  // namespace brevio::whisper
