#pragma once

// The cases the real-weights recognition tests read beside sounds, pauses
// and other languages, and the recordings made of them, shared with the
// benchmark that reads the same recordings through faster-whisper: what
// is not speech, alone and after speech; closings after and before a long
// quiet; steady sound beside speech; openings of noise or German; and
// meetings that change language. Every recording is 16 kHz mono, built from
// espeak-ng's voices and the sounds of NonSpeechSounds.h; nothing when a
// program it needs is missing.
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>
#include <vector>

namespace brevio::test {

inline constexpr const char* kBudget =
    "The quarterly budget review is on Thursday morning, and the finance team needs the slides before noon.";
// What both checkpoints read word for word in this voice.
inline constexpr const char* kSlides =
    "The quarterly budget review is on Thursday morning. Please send your slides to the finance team before noon, "
    "and remember that the marketing plan needs the final numbers by the end of the week.";
inline constexpr const char* kPlan = "Remember that the marketing plan needs the final numbers by the end of the week.";
inline constexpr const char* kGerman =
    "Guten Morgen zusammen. Wir sprechen heute \xC3\xBC" "ber das Budget f\xC3\xBC" "r das n\xC3\xA4" "chste Jahr. "
    "Die Verkaufszahlen sind gut, aber die Kosten sind gestiegen. Bitte schickt mir eure Unterlagen bis Freitag. "
    "Danach besprechen wir den Plan f\xC3\xBC" "r die neuen Mitarbeiter. Wir wollen zwei Entwickler und eine "
    "Designerin einstellen, bevor der Sommer beginnt. Das neue B\xC3\xBC" "ro \xC3\xB6" "ffnet im M\xC3\xA4" "rz.";
inline constexpr const char* kGermanAfter = "Die Verkaufszahlen sind gut, aber die Kosten sind gestiegen.";
inline constexpr const char* kGermanMore =
    "Am Montag kommt der neue Kunde aus Hamburg zu uns. Er m\xC3\xB6" "chte die Preise f\xC3\xBC" "r das ganze Jahr "
    "wissen. Wir treffen uns um zehn Uhr im gro\xC3\x9F" "en Raum.";
inline constexpr const char* kGermanDecision =
    "Wir m\xC3\xBCssen bis Freitag entscheiden, wer die Schulung \xC3\xBC" "bernimmt.";
inline constexpr const char* kGermanLast = "Wir treffen uns um zehn Uhr im gro\xC3\x9F" "en Raum.";
// The same sentence as a transcript writes it: the voice says "zehn", the
// models write the hour in digits.
inline constexpr const char* kGermanMeetingTime = "Wir treffen uns um 10 Uhr im gro\xC3\x9F" "en Raum.";
// Two sentences the base model, reading them alone, takes for other
// languages: the first for Thai, the second for English.
inline constexpr const char* kGermanStock = "Im Lager fehlen noch zwanzig Kartons f\xC3\xBCr die Lieferung.";
inline constexpr const char* kGermanRelease = "Die neue Version l\xC3\xA4uft seit Montag ohne Probleme.";
// English that does not repeat itself: a window of the same sentences over
// again loops by the compression rule, which no meeting does.
inline constexpr const char* kTeam = "Our new designer starts on the first of March, so please make her feel welcome.";
inline constexpr const char* kCustomer =
    "The customer from Hamburg wants to know the prices for the whole year before he signs anything.";
inline constexpr const char* kOffice = "The new office opens in spring, and everyone gets a desk near the window.";

QVector<float> quiet(double seconds);

// `text` in an espeak-ng voice, its samples scaled by `gain`.
std::optional<QVector<float>> spoken(const char* text, const char* voice, int wordsPerMinute = 140, float gain = 1);

// The samples from the first sound to the last: the synthetic voice's own
// silence at either end taken off, so that nothing parts it from what comes
// before or after it.
QVector<float> withoutSilentEnds(const QVector<float>& samples);

// A case's recording and every word said in it, in order.
struct Recording {
  QVector<float> samples;
  QString said;
};

struct NonSpeech {
  const char* name;
  std::function<std::optional<QVector<float>>()> make;
};

// Noise, hum, music, clicks, breathing and a quiet room, on both checkpoints.
std::vector<NonSpeech> nonSpeechKinds();
// Reversed voices, which only base's sense of speech keeps out.
std::vector<NonSpeech> baseNonSpeechKinds();
// Breath bursts between pauses.
std::vector<NonSpeech> breathKinds();

// kSlides, a second's quiet, then `sound`; where the speech ends (seconds).
struct SpeechThenSound : Recording {
  double speechEnd = 0;
};
std::optional<SpeechThenSound> speechThenSound(const QVector<float>& sound);

struct Closing {
  const char* name;
  double lead;    // silence before the last sentence
  const char* sentence;
  double pause;   // silence after it
  const char* closing;
  const char* voice;
  float gain;     // of the closing
  double after = 2;  // silence after it, the recording's end
};

// Closings after a pause: those run on both checkpoints, then the others.
std::vector<Closing> closingsAfterAPause();
std::vector<Closing> moreClosingsAfterAPause();
// Closings before a long silence with nothing after it.
std::vector<Closing> closingsBeforeALongSilence();
// The last sentence, its pause, the closing and the silence after it.
std::optional<Recording> closingRecording(const Closing& closing);

struct Opening {
  const char* name;
  // The first 30 s or so of the meeting, and what is said in them (none: nothing).
  std::function<std::optional<QVector<float>>()> make;
  const char* said;
  // The engine's thread count (none: the processors the test runs on).
  int threads = 0;
};

std::vector<Opening> meetingOpenings();
std::vector<Opening> moreMeetingOpenings();
// The opening, a second's quiet, then English: its words, and where it starts.
struct OpeningRecording : Recording {
  QString english;
  double englishStart = 0;  // where the opening ends
};
std::optional<OpeningRecording> openingRecording(const Opening& opening);

struct EnglishClosing {
  const char* name;
  double pause;         // silence between the German and the closing
  const char* closing;  // in English
  const char* voice;
  bool germanAfter;     // the German goes on after the closing
};

std::vector<EnglishClosing> englishClosingsAfterGerman();
std::vector<EnglishClosing> moreEnglishClosingsAfterGerman();
// kGerman, the pause, the closing, then kGermanAfter where it goes on.
struct EnglishClosingRecording : Recording {
  double closingStart = 0;
  double closingEnd = 0;
};
std::optional<EnglishClosingRecording> englishClosingRecording(const EnglishClosing& closing);

struct LanguagePart {
  const char* text;
  const char* voice;
  int wordsPerMinute;
  double quietAfter = 1;
};

struct LanguageChange {
  const char* name;
  std::vector<LanguagePart> parts;  // spoken in turn, each followed by its quiet
};

std::vector<LanguageChange> meetingsThatChangeLanguage();
std::vector<LanguageChange> moreMeetingsThatChangeLanguage();
// Meetings held in German, with an English goodbye at the end.
std::vector<LanguageChange> meetingsInGerman();
// The parts in turn, a second's quiet at the end; the parts' words by language.
struct LanguageChangeRecording : Recording {
  QStringList english;
  QStringList german;
};
std::optional<LanguageChangeRecording> languageChangeRecording(const LanguageChange& change);

struct SteadySound {
  const char* name;
  std::function<std::optional<QVector<float>>()> make;
  bool before;  // the sound comes before the speech, else after it
};

std::vector<SteadySound> steadySounds();
// kSlides run straight into the sound or out of it: how long each lasts.
struct SteadySoundRecording : Recording {
  double soundSeconds = 0;
  double speechSeconds = 0;
};
std::optional<SteadySoundRecording> steadySoundRecording(const SteadySound& sound);

struct SpokenPart {
  const char* text;
  const char* voice;
  double quietBefore;
};

struct SentenceInAnotherLanguage {
  const char* name;
  std::vector<SpokenPart> parts;  // spoken in turn
  const char* sentence;           // the one judged: a part, or the end of one
};

std::vector<SentenceInAnotherLanguage> sentencesInAnotherLanguage();
// Each part after its quiet, 2 s of quiet at the end; the English parts' words.
struct SentenceRecording : Recording {
  QStringList english;
};
std::optional<SentenceRecording> sentenceRecording(const SentenceInAnotherLanguage& sentence);

}  // namespace brevio::test
