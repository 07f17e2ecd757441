// The live speaker lines over real speech: espeak-ng's voices on the two
// tracks, the published Whisper base weights hearing their mix as a live
// pass does (word times on), and the lines built from what it heard.
#include "SpokenAudio.h"
#include "audio/LiveChannelWindow.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "speech/whisper/LiveSpeakerLines.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/WhisperEngine.h"
#include "support/RealWhisperModel.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace brevio {
namespace {

QStringList plainWordsOf(const QString& text) {
  return text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
}

struct Turn {
  QString words;
  QString voice;
  bool microphone;
};

// The close of a meeting: the other side's answer, the user's last sentence
// (the microphone hears it at paplay's quarter volume, under the silence
// floor) and the other side's reply a second later.
const QList<Turn> kClosing = {
    {QStringLiteral("Yes, I will post them tonight."), QStringLiteral("en-gb+m3"), false},
    {QStringLiteral("Thanks, and remind Oliver about the shipping costs."), QStringLiteral("en-us"), true},
    {QStringLiteral("He knows already."), QStringLiteral("en-us+f3"), false},
};

// Every pass a live window may make over the closing, however late a busy
// machine reads it: from where the window started (the other side's answer,
// the middle of the user's sentence) to each second after the reply began.
// No word only the user said is ever under another speaker.
TEST(LiveSpeakerLinesOnRealSpeech, ASoftSentenceAnsweredSoonIsTheUsersInEveryPass) {
  ASSERT_TRUE(test::canSpeak()) << "espeak-ng is missing; ./scripts/test installs it";
  const QString folder = test::realWhisperBaseFolder();
  ASSERT_FALSE(folder.isEmpty());
  const auto bundle = whisper::loadCheckpoint(folder);
  const float soft = std::pow(0.25f, 3.0f);
  std::vector<float> mic(8000, 0), system(8000, 0);
  std::vector<double> starts;
  for (const Turn& turn : kClosing) {
    const auto spoken = test::speak(turn.words, 150, turn.voice);
    ASSERT_TRUE(spoken);
    starts.push_back(double(mic.size()) / 16000);
    for (const float sample : *spoken) {
      mic.push_back(turn.microphone ? sample * soft : 0.0f);
      system.push_back(turn.microphone ? 0.0f : sample);
    }
    mic.resize(mic.size() + 16000, 0.0f);
    system.resize(mic.size(), 0.0f);
  }
  mic.resize(mic.size() + 2 * 16000, 0.0f);
  system.resize(mic.size(), 0.0f);
  std::vector<float> mix(mic.size());
  for (std::size_t i = 0; i < mix.size(); ++i) mix[i] = std::clamp(mic[i] + system[i], -1.0f, 1.0f);
  LiveChannelWindow channels;
  channels.append(mic, system);

  DecodingOptions options = defaultDecodingOptions();
  options.language = QStringLiteral("en");
  options.usePrefillPrompt = true;
  options.wordTimestamps = true;
  options.temperatureFallbackCount = 0;
  const QSet<QString> yours = {QStringLiteral("thanks"), QStringLiteral("remind"), QStringLiteral("oliver"),
                               QStringLiteral("shipping"), QStringLiteral("costs")};
  const double sentenceMiddle = (starts[1] + starts[2]) / 2 - 0.5;
  for (const double from : {starts[0], sentenceMiddle}) {
    for (double heard = starts[2]; heard <= double(mix.size()) / 16000; heard += 1.0) {
      const auto first = std::ptrdiff_t(from * 16000);
      TranscriptionResult result = whisper::transcribeSamples(
          *bundle, std::vector<float>(mix.begin() + first, mix.begin() + std::ptrdiff_t(heard * 16000)), options);
      for (RecognizedSegment& segment : result.segments) {
        segment.start += from;
        segment.end += from;
        for (RecognizedWord& word : segment.words) {
          word.start += from;
          word.end += from;
        }
      }
      const QVector<RecognizedSegment> segments = dropNonSpeechSegments({result}, std::nullopt).value(0).segments;
      SpeakerMemo memo;
      bool previous = false;
      std::cout << "pass over " << from << "-" << heard << " s:" << std::endl;
      for (const LiveSpeakerLine& line : speakerLines(segments, channels, memo, nullptr, nullptr, previous)) {
        std::cout << "  " << line.speaker.value_or(QStringLiteral("-")).toStdString() << ": "
                  << line.text.toStdString() << std::endl;
        if (line.speaker == std::optional<QString>(QStringLiteral("You"))) continue;
        for (const QString& word : plainWordsOf(line.text))
          EXPECT_FALSE(yours.contains(word)) << "the user's \"" << word.toStdString() << "\" under "
                                             << line.speaker.value_or(QStringLiteral("no one")).toStdString()
                                             << " in the pass over " << from << "-" << heard << " s";
      }
    }
  }
}

}  // namespace
}  // namespace brevio
