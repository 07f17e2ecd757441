#pragma once

// A long recording in the manner of a meeting, for the tests and benchmarks
// that run the published weights over many 30 s windows: sentences of
// several synthetic voices (espeak-ng) between a woman's recorded telephone
// prompts, with pauses of half a second to eight seconds, over three and a
// half minutes. Each utterance keeps its place on the timeline, so a check can
// tell which words a window's cut fell in.
#include "platform/whisper/RecordedSpeech.h"
#include "speech/whisper/SpokenAudio.h"

#include <QString>
#include <QVector>

#include <cmath>
#include <optional>

namespace brevio::test {

struct MeetingUtterance {
  double start = 0;  // seconds
  double end = 0;
  QString words;
};

struct LongMeeting {
  QVector<float> samples;
  QVector<MeetingUtterance> utterances;

  QString words() const {
    QStringList all;
    for (const MeetingUtterance& utterance : utterances) all << utterance.words;
    return all.join(u' ');
  }
  // The utterance that is being spoken at `seconds`, if any.
  const MeetingUtterance* utteranceAt(double seconds) const {
    for (const MeetingUtterance& utterance : utterances)
      if (utterance.start <= seconds && seconds < utterance.end) return &utterance;
    return nullptr;
  }
};

// Whether a piece is a recorded prompt (by name) or a sentence to synthesise.
struct MeetingPiece {
  const char* prompt = nullptr;
  const char* sentence = nullptr;
  const char* voice = nullptr;
  int wordsPerMinute = 0;
};

inline const MeetingPiece kLongMeetingPieces[] = {
    {nullptr, "Good morning everyone, thanks for joining the weekly planning call.", "en-us+f2", 130},
    {"vm-newuser"},
    {nullptr, "Before we start, does anyone have anything to add to the agenda?", "en-gb+m1", 140},
    {"tt-allbusy"},
    {nullptr, "The second half of the year looks better than we expected.", "en-us+m3", 150},
    {"dir-intro"},
    {nullptr, "Sales stayed within the budget, and the new office opens in March.", "en-us+m7", 150},
    {"ss-noservice"},
    {nullptr, "Okay, thanks.", "en-us+f2", 130},
    {"vm-options"},
    {nullptr, "Yes, that's right.", "en-gb+m1", 140},
    {"basic-pbx-ivr-main"},
    {nullptr, "If nobody has any objections, we will move on to the hiring plan.", "en-us+m3", 150},
    {"pbx-invalidpark"},
    {nullptr, "We want to hire two engineers and one designer before the summer.", "en-us+f2", 130},
    {"cannot-complete-as-dialed"},
    {nullptr, "Please send me the contract by Friday so that legal can review it.", "en-gb+m1", 140},
    {"demo-echotest"},
    {nullptr, "The customer asked for a demo of the reporting feature next Tuesday.", "en-us+m7", 150},
    {nullptr, "I think we should keep the release date and cut the smaller features.", "en-us+m3", 150},
    {"vm-newuser"},
    {nullptr, "Let's meet again on Thursday at ten to check the numbers.", "en-us+f2", 130},
    {"ss-noservice"},
    {nullptr, "Great, thank you all, see you next week.", "en-gb+m1", 140},
};

// The pauses after each piece, in turn: from half a second to eight.
inline constexpr double kLongMeetingPauses[] = {0.5, 1.5, 8.0, 0.7, 3.0, 0.5, 5.0, 1.0, 2.0, 0.6, 6.5, 1.2};

// Nothing when espeak-ng, ffmpeg or the prompts are missing.
inline std::optional<LongMeeting> longMeeting() {
  LongMeeting meeting;
  size_t turn = 0;
  for (const MeetingPiece& piece : kLongMeetingPieces) {
    QVector<float> samples;
    QString words;
    if (piece.prompt) {
      const std::vector<float> recorded = recordedPrompt(QString::fromLatin1(piece.prompt));
      words = promptWords(QString::fromLatin1(piece.prompt));
      samples = QVector<float>(recorded.begin(), recorded.end());
    } else {
      const auto spoken = speak(QString::fromLatin1(piece.sentence), piece.wordsPerMinute, QString::fromLatin1(piece.voice));
      if (spoken) samples = *spoken;
      words = QString::fromLatin1(piece.sentence);
    }
    if (samples.isEmpty() || words.isEmpty()) return std::nullopt;
    // The utterance runs from its first to its last sample above a whisper.
    qsizetype first = 0;
    qsizetype last = samples.size();
    while (first < last && std::abs(samples[first]) < 0.02f) ++first;
    while (last > first && std::abs(samples[last - 1]) < 0.02f) --last;
    const double at = double(meeting.samples.size());
    meeting.utterances.push_back({(at + double(first)) / 16000.0, (at + double(last)) / 16000.0, words});
    meeting.samples += samples;
    const double pause = kLongMeetingPauses[turn++ % std::size(kLongMeetingPauses)];
    meeting.samples += QVector<float>(qsizetype(pause * 16000), 0.0f);
  }
  return meeting;
}

}  // namespace brevio::test
