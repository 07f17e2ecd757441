#pragma once

// The long sets of the final pass's accuracy benchmark: four recordings of
// about five minutes and two of two in the manner of meetings, and three
// shorter meetings of one to two minutes. Synthetic voices (espeak-ng)
// and a woman's recorded telephone prompts, pauses of half a second to
// twenty seconds, a sentence across (nearly) every 30 s mark so that windows
// are cut inside words, closings said after long pauses, one recording that
// changes from English to German halfway, one that opens with half a minute
// of German, and one with a German sentence now and then inside English.
#include "speech/whisper/LongMeeting.h"

#include <QSet>

#include <algorithm>
#include <iterator>
#include <vector>

namespace brevio::bench {

struct LongRecording {
  QString name;
  test::LongMeeting meeting;
  QSet<qsizetype> closings;  // the utterances said after a long pause
};

// A sentence to synthesise, or a recorded prompt by name.
struct Piece {
  const char* sentence = nullptr;
  const char* voice = nullptr;
  const char* prompt = nullptr;
};

inline const char* const kEnglishVoices[] = {"en-us+f2", "en-gb+m1", "en-us+m3", "en-us+m7", "en-gb+f3"};

inline const char* const kEnglishSentences[] = {
    "Good morning everyone, thanks for joining the weekly planning call.",
    "Before we start, does anyone have anything to add to the agenda?",
    "The second half of the year looks better than we expected.",
    "Sales stayed within the budget, and the new office opens in March.",
    "If nobody has any objections, we will move on to the hiring plan.",
    "We want to hire two engineers and one designer before the summer.",
    "Please send me the contract by Friday so that legal can review it.",
    "The customer asked for a demo of the reporting feature next Tuesday.",
    "I think we should keep the release date and cut the smaller features.",
    "Let's meet again on Thursday at ten to check the numbers.",
    "The team will look at the budget next week and send the notes to everyone.",
    "Can you share the slides before lunch so we can read them?",
    "We should ship the new version on Friday after the review.",
    "The support queue doubled after the last update, mostly about the login page.",
    "Marketing spends more this quarter, because the trade fair moved to April.",
    "Our largest customer wants a discount if they sign for three years.",
    "The designers finished the new onboarding screens yesterday afternoon.",
    "I will write up the decisions and put them in the shared folder tonight.",
};

inline const char* const kClosings[] = {"Thank you.", "See you next week.", "Thanks, bye everyone.", "Okay, thank you all."};

inline const char* const kGermanSentences[] = {
    "Guten Morgen zusammen, wir fangen heute mit den Zahlen an.",
    "Die Verkaufszahlen sind gut, aber die Kosten sind gestiegen.",
    "Bitte schickt mir eure Unterlagen bis Freitag.",
    "Wir wollen zwei Entwickler und eine Designerin einstellen.",
    "Das neue B\xC3\xBC" "ro \xC3\xB6" "ffnet im M\xC3\xA4" "rz.",
    "Der Kunde m\xC3\xB6" "chte n\xC3\xA4" "chste Woche eine Vorf\xC3\xBC" "hrung sehen.",
    "Ich schreibe die Entscheidungen heute Abend auf.",
    "Wir treffen uns am Donnerstag um zehn Uhr wieder.",
};

inline const char* const kPromptNames[] = {"demo-congrats", "priv-callee-options", "basic-pbx-ivr-main", "demo-echotest",
                                           "vm-options",    "demo-abouttotry",     "dir-intro",          "tt-allbusy",
                                           "vm-intro",      "ss-noservice",        "vm-newuser",         "pbx-invalidpark"};

// The pauses after each piece in turn; the long ones are followed by a closing.
inline constexpr double kPauses[] = {0.5, 2.0, 20.0, 1.0, 4.0, 0.7, 12.0, 1.5, 6.0, 0.5, 15.0, 3.0};
inline constexpr double kClosingPause = 10.0;

class RecordingBuilder {
 public:
  explicit RecordingBuilder(QString name) { m_recording.name = std::move(name); }

  // Appends the piece after the pause; a pause of 10 s or more is kept whole
  // (what follows is a closing), a shorter one is shortened where that puts
  // the piece across the next 30 s mark instead of leaving the mark in silence.
  bool add(const Piece& piece, double pause, bool closing = false) {
    QVector<float> samples;
    QString words;
    if (piece.prompt) {
      const std::vector<float> recorded = test::recordedPrompt(QString::fromLatin1(piece.prompt));
      samples = QVector<float>(recorded.begin(), recorded.end());
      words = test::promptWords(QString::fromLatin1(piece.prompt));
    } else {
      samples = test::speak(QString::fromUtf8(piece.sentence), 145, QString::fromLatin1(piece.voice)).value_or(QVector<float>{});
      words = QString::fromUtf8(piece.sentence);
    }
    if (samples.isEmpty() || words.isEmpty()) return false;
    const double now = seconds();
    const double length = double(samples.size()) / 16000.0;
    const double mark = (std::floor(now / 30.0) + 1.0) * 30.0;
    if (pause < kClosingPause && now + pause >= mark) pause = std::max(0.5, mark - length / 2.0 - now);
    test::LongMeeting& meeting = m_recording.meeting;
    meeting.samples += QVector<float>(qsizetype(pause * 16000), 0.0f);
    const double start = seconds();
    meeting.samples += samples;
    if (closing) m_recording.closings.insert(meeting.utterances.size());
    meeting.utterances.push_back({start, seconds(), words});
    return true;
  }

  double seconds() const { return double(m_recording.meeting.samples.size()) / 16000.0; }
  LongRecording take() { return std::move(m_recording); }

 private:
  LongRecording m_recording;
};

// Pieces from `next` until the recording is `minutes` long, each after the
// next pause; after each long pause a closing.
template <typename Next>
std::optional<LongRecording> buildRecording(const QString& name, double minutes, Next next,
                                            std::vector<const char*> germanOpening = {}) {
  RecordingBuilder builder(name);
  // An opening in German, a second between its sentences, before the turns.
  for (const char* sentence : germanOpening)
    if (!builder.add(Piece{sentence, "de+m3", nullptr}, 1.0)) return std::nullopt;
  for (int turn = 0; builder.seconds() < minutes * 60.0; ++turn) {
    const double pause = kPauses[turn % std::size(kPauses)];
    const bool closing = pause >= kClosingPause;
    const Piece piece = closing ? Piece{kClosings[turn % std::size(kClosings)], kEnglishVoices[turn % 5], nullptr}
                                : next(turn);
    if (!builder.add(piece, pause, closing)) return std::nullopt;
  }
  return builder.take();
}

// Voices and prompts in turn, as the long set's mixed recording has them, for
// `minutes`: past five minutes the same sentences, prompts and pauses come
// round again, each time beside another voice, prompt or pause.
inline std::optional<LongRecording> mixedMeeting(const QString& name, double minutes) {
  const auto voice = [](int turn) { return kEnglishVoices[(turn * 3) % std::size(kEnglishVoices)]; };
  const auto next = [voice](int turn) {
    if (turn % 2) return Piece{nullptr, nullptr, kPromptNames[(turn / 2) % std::size(kPromptNames)]};
    return Piece{kEnglishSentences[(turn + 7) % std::size(kEnglishSentences)], voice(turn + 7), nullptr};
  };
  return buildRecording(name, minutes, next);
}

inline std::optional<LongRecording> fiveMinuteMeeting() { return mixedMeeting(QStringLiteral("five_minutes"), 5); }

// The end-to-end meeting's turns (three voices, recorded prompts and the
// user's own), `gap` seconds after each: a meeting of short turns, each
// sentence following another's at once.
inline std::optional<LongRecording> shortTurnsMeeting(double gap) {
  const Piece turns[] = {
      {"Good morning. Can you tell me when the launch will happen?", "en-us", nullptr},
      {"The launch moves to May because the supplier is late. We need new boxes for the shops.", "en-gb+m3", nullptr},
      {nullptr, nullptr, "queue-youarenext"},
      {"That is good news. Please send the new price list to the whole team.", "en-us", nullptr},
      {nullptr, nullptr, "followme/status"},
      {"The printer needs two more weeks for the labels, and then the shops can order again.", "en-us+f3", nullptr},
      {nullptr, nullptr, "confbridge-lock-no-join"},
      {"Thank you. I will tell the customers about the new date next week.", "en-us", nullptr}};
  RecordingBuilder builder(QStringLiteral("short_turns"));
  for (const Piece& turn : turns)
    if (!builder.add(turn, gap)) return std::nullopt;
  return builder.take();
}

// An hour of the same meeting.
inline std::optional<LongRecording> hourMeeting() { return mixedMeeting(QStringLiteral("sixty_minutes"), 60); }

// Nothing when espeak-ng, ffmpeg or the prompts are missing.
inline std::optional<QVector<LongRecording>> longMeetingSet() {
  const auto voice = [](int turn) { return kEnglishVoices[(turn * 3) % std::size(kEnglishVoices)]; };
  const auto sentence = [voice](int turn) {
    return Piece{kEnglishSentences[turn % std::size(kEnglishSentences)], voice(turn), nullptr};
  };
  const auto prompt = [](int turn) { return Piece{nullptr, nullptr, kPromptNames[turn % std::size(kPromptNames)]}; };
  QVector<LongRecording> set;
  std::optional<LongRecording> recording = buildRecording(QStringLiteral("voices"), 5, sentence);
  if (recording) set << *recording;
  recording = buildRecording(QStringLiteral("prompts"), 5, prompt);
  if (recording) set << *recording;
  recording = buildRecording(QStringLiteral("mixed"), 5,
                             [&](int turn) { return turn % 2 ? prompt(turn / 2) : sentence(turn + 7); });
  if (recording) set << *recording;
  // English for the first half, then German (voice de+m3) for the second.
  recording = buildRecording(QStringLiteral("english_then_german"), 5, [&](int turn) {
    if (turn < 14) return sentence(turn + 3);
    return Piece{kGermanSentences[turn % std::size(kGermanSentences)], "de+m3", nullptr};
  });
  if (recording) set << *recording;
  // Half a minute of German, then English: the first window is German
  // throughout in a meeting read as English.
  recording = buildRecording(QStringLiteral("german_opening_then_english"), 2, [&](int turn) { return sentence(turn + 1); },
                             {kGermanSentences, kGermanSentences + 5});
  if (recording) set << *recording;
  // One German sentence now and then inside English, inside a window.
  recording = buildRecording(QStringLiteral("german_sentences_inside_english"), 2, [&](int turn) {
    if (turn % 4 == 1) return Piece{kGermanSentences[(turn + 5) % std::size(kGermanSentences)], "de+m3", nullptr};
    return sentence(turn + 9);
  });
  if (recording) set << *recording;
  if (set.size() != 6) return std::nullopt;
  return set;
}

// Shorter meetings of one to two minutes, several voices taking turns with
// the recorded prompts, each from another point of the sentences and
// prompts; nothing when espeak-ng, ffmpeg or the prompts are missing.
inline std::optional<QVector<LongRecording>> shortMeetingSet() {
  const auto sentence = [](int turn) {
    return Piece{kEnglishSentences[turn % std::size(kEnglishSentences)],
                 kEnglishVoices[(turn * 2) % std::size(kEnglishVoices)], nullptr};
  };
  const auto prompt = [](int turn) { return Piece{nullptr, nullptr, kPromptNames[turn % std::size(kPromptNames)]}; };
  QVector<LongRecording> set;
  std::optional<LongRecording> recording = buildRecording(
      QStringLiteral("turns_1min"), 1, [&](int turn) { return turn % 2 ? prompt(turn + 3) : sentence(turn + 2); });
  if (recording) set << *recording;
  recording = buildRecording(QStringLiteral("turns_1.5min"), 1.5,
                             [&](int turn) { return turn % 3 == 2 ? prompt(turn + 6) : sentence(turn + 5); });
  if (recording) set << *recording;
  recording = buildRecording(QStringLiteral("turns_2min"), 2,
                             [&](int turn) { return turn % 3 == 0 ? sentence(turn + 11) : prompt(turn + 1); });
  if (recording) set << *recording;
  if (set.size() != 3) return std::nullopt;
  return set;
}

}  // namespace brevio::bench
