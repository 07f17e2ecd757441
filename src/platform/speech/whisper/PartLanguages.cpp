#include "platform/speech/whisper/PartLanguages.h"

#include "platform/speech/AgreedLanguage.h"
#include "platform/speech/whisper/EncodedWindowMemo.h"
#include "platform/speech/whisper/WindowVoice.h"
#include "platform/speech/whisper/WindowsLog.h"

#include <algorithm>
#include <cmath>

namespace brevio::whisper {

namespace {

// A reading of these log-probabilities and no-speech probability.
LanguageDetection detectionOf(QVector<QPair<QString, float>> logProbabilities, float noSpeech) {
  LanguageDetection reading;
  reading.logProbabilities = std::move(logProbabilities);
  reading.noSpeechProbability = noSpeech;
  const auto best = std::max_element(reading.logProbabilities.begin(), reading.logProbabilities.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  if (best != reading.logProbabilities.end()) reading.language = best->first;
  return reading;
}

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
// voice and someone in the recording speaks it (someoneSpeaks; `heardHere`,
// the languages the window's and the recording's readings heard, `within`,
// the window's encoding of the part), as the reading of the whole window may not
// hear a sentence or two of another language at all; else among the window's
// own and those its reading also heard (`heard`), the likeliest. A part the voice
// measure hears voice in (`voiced`) holds speech whatever the model's
// no-speech, which runs high on German at the opening of a window read as
// English. A reading torn between languages decides nothing: reversed voices
// read alone as "zh 0.30, en 0.28", as German in some synthetic voices does.
// A part unsure alone takes the language its turn's readings so far agree on
// (`turn`, its own last; turnLanguage) where that is another than the
// window's, so a turn between long quiets shortened in the pass keeps the
// language it was said in.
QString languageOfPart(const LanguageDetection& part, const LanguageDetection& within, const QString& windowLanguage,
                       const QStringList& heard, const QStringList& heardHere, bool voiced,
                       const QVector<LanguageDetection>& turn) {
  const auto spoken = [&](const QString& language) {
    return someoneSpeaks(language, windowLanguage, heardHere, within, part);
  };
  if (const std::optional<QString> sure = surePartLanguage(part, voiced); sure && spoken(*sure)) return *sure;
  if (voiced) {
    if (const std::optional<QString> turns = turnLanguage(turn, windowLanguage); turns && spoken(*turns)) return *turns;
  }
  return partLanguage(part, windowLanguage, heard, voiced).value_or(windowLanguage);
}

// The parts [from, to) (frames, from `seek` to each of `ends` in turn) of
// the window at `seek` read over their stretches of the window's own
// encoding, in one decoder step for all.
std::vector<LanguageDetection> readingsWithin(const WhisperBundle& bundle, const WindowAudio& window, int seek,
                                              const std::vector<int>& ends) {
  constexpr int kFramesPerPosition = 2;
  const int positions = bundle.model.dimensions().audioPositions;
  std::vector<std::shared_ptr<const CrossKeyValues>> stretches;
  for (int from = seek; const int to : ends) {
    const int first = std::clamp((from - seek) / kFramesPerPosition, 0, positions - 1);
    const int last = std::clamp((to - seek + kFramesPerPosition - 1) / kFramesPerPosition, first + 1, positions);
    stretches.push_back(bundle.model.crossKeyValuesBetween(*window.audio, first, last));
    from = to;
  }
  std::vector<float> noSpeech;
  const std::vector<QVector<QPair<QString, float>>> each = languageLogProbabilitiesOfEach(bundle, stretches, &noSpeech);
  std::vector<LanguageDetection> readings;
  for (size_t i = 0; i < each.size(); ++i) readings.push_back(detectionOf(each[i], noSpeech[i]));
  return readings;
}

}  // namespace

bool encodingBlendsParts(const WhisperDimensions& dimensions) {
  constexpr int kLayersKeepingPartsApart = 6;
  return dimensions.encoderLayers > kLayersKeepingPartsApart;
}

LanguageDetection languageReading(const WhisperBundle& bundle, const std::shared_ptr<const CrossKeyValues>& audio) {
  float noSpeech = 0;
  QVector<QPair<QString, float>> logProbabilities = languageLogProbabilities(bundle, audio, &noSpeech);
  return detectionOf(std::move(logProbabilities), noSpeech);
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
                                                    const QStringList& recordingHeard,
                                                    const PartTextCheck& textShowsAnotherLanguage,
                                                    const CancellationToken& cancelled) {
  if (window.stretches.empty()) return std::nullopt;
  const QStringList heard = otherLanguagesHeard(reading, window.language, true);
  QStringList heardHere = heard;  // by the window or the recording
  for (const QString& language : recordingHeard)
    if (!heardHere.contains(language)) heardHere << language;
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
  // What the window's own encoding says of each part: where no part shows
  // a sign of another language, the window is read whole in its own, and no
  // part costs an encoder pass.
  std::vector<int> partEnd(ends.size());
  std::vector<LanguageDetection> within(ends.size());
  std::vector<bool> voiced(ends.size());
  std::vector<bool> doubted(ends.size());
  const bool blends = encodingBlendsParts(bundle.model.dimensions());
  const auto textDoubts = [&](int from, int to, const LanguageDetection& stretch) {
    if (!textShowsAnotherLanguage) return true;
    switch (textShowsAnotherLanguage(from, to)) {
      case PartText::InTheWindowsLanguage:
        return false;
      case PartText::AnotherLanguage:
        return true;
      case PartText::Unread:
        return blends || stretch.language != window.language;
    }
    return true;
  };
  for (int from = seek, i = 0; i < static_cast<int>(ends.size()); from = partEnd[i], ++i) {
    const bool last = i + 1 == static_cast<int>(ends.size());
    partEnd[i] = last ? windowEnd : std::clamp(frameAt(ends[i]), from + 1, std::min(windowEnd, contentFrames));
    voiced[i] = voiceWithin(window.stretches, from * kSecondsPerFrame, partEnd[i] * kSecondsPerFrame);
  }
  within = readingsWithin(bundle, window, seek, partEnd);
  for (int from = seek, i = 0; i < static_cast<int>(ends.size()); from = partEnd[i], ++i)
    doubted[i] = voiced[i] && doubtsPartLanguage(reading, within[i], window.language, blends) &&
                 textDoubts(from, partEnd[i], within[i]);
  if (std::none_of(doubted.begin(), doubted.end(), [](bool doubt) { return doubt; })) {
    QStringList parts;
    for (size_t i = 0; i < ends.size(); ++i) parts << likeliestLanguages(within[i]);
    qCDebug(lcWhisperWindows).noquote() << QStringLiteral("window at %1 s (%2) reads as %3 in every part: %4")
                                               .arg(shownSeconds(seek * kSecondsPerFrame), likeliestLanguages(reading),
                                                    window.language, parts.join(QStringLiteral(" | ")));
    return std::nullopt;
  }
  std::optional<QString> opening;
  std::shared_ptr<const CrossKeyValues> openingAudio;
  QStringList read;
  int from = seek;
  for (size_t i = 0; i < ends.size(); ++i) {
    const int to = partEnd[i];
    // A part its stretch of the window reads surely in the window's language
    // is in it; only a doubted one is encoded alone.
    std::shared_ptr<const CrossKeyValues> audio;
    if (doubted[i]) {
      audio = encodedPart(bundle, mel, from, to, cancelled);
      if (!audio) return std::nullopt;
    }
    const LanguageDetection partReading = audio ? languageReading(bundle, audio) : within[i];
    if (opensTurn[i]) turn.clear();
    if (voiced[i]) turn << partReading;
    const bool afterLongQuiet = i > 0 && opensTurn[i];
    const QStringList partHeard = afterLongQuiet ? languagesHeardInTurn(heard, partReading, window.language) : heard;
    QStringList spokenHeard;
    for (const QString& language : partHeard)
      if (someoneSpeaks(language, window.language, heardHere, within[i], partReading)) spokenHeard << language;
    const QString language = audio ? languageOfPart(partReading, within[i], window.language, spokenHeard, heardHere,
                                                    voiced[i], turn)
                                   : window.language;
    read << QStringLiteral("%1 to %2 s %3 (%4%5)")
                .arg(shownSeconds(from * kSecondsPerFrame), shownSeconds(to * kSecondsPerFrame), language,
                     audio ? likeliestLanguages(partReading) + QStringLiteral("; in the window ") : QString(),
                     likeliestLanguages(within[i]));
    if (!opening) {
      opening = language;
      openingAudio = audio;
    } else if (language != *opening) {
      qCDebug(lcWhisperWindows).noquote()
          << QStringLiteral("window at %1 s (%2) changes language at %3 s: %4")
                 .arg(shownSeconds(seek * kSecondsPerFrame), likeliestLanguages(reading), shownSeconds(from * kSecondsPerFrame),
                      read.join(QStringLiteral(", ")));
      WindowAudio part{from - seek, i == 1 && openingAudio ? openingAudio : encodedPart(bundle, mel, seek, from, cancelled),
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
