// What a note's transcript falls back to when the final pass kept no
// speech: the live transcript, only where the recording holds a voice.
#include "MeetingControllerFixture.h"
#include "platform/whisper/RecordedSpeech.h"
#include "speech/whisper/SpokenAudio.h"

namespace brevio {
namespace {

// What the live pass read; over noise alone it is invented.
const QString kLiveText = QStringLiteral("the plan is done");

class LiveFallback : public MeetingController {
 public:
  // A meeting whose live pass read kLiveText, whose final pass kept nothing
  // (its one segment had no voice under it) and whose speakers could not be
  // told apart, so that the note's transcript is the fallback; recorded as
  // `tracks`. The note's text; empty when none was written.
  QString noteOf(MeetingTracks tracks) {
    recognizer.queueStream({std::nullopt, {{500ms, test::streamingState({" the plan is done", " "}, {})}}});
    recognizer.transcribeHandler = [](const QVector<float>&, const DecodingOptions&) {
      TranscriptionResult result = test::resultOf({" the plan is done"});
      result.segments[0].voiceHeard = false;
      return QVector<TranscriptionResult>{result};
    };
    attributionFails = true;
    make();
    startRecording();
    EXPECT_TRUE(runUntil([&] { return model.transcriptConfirmed().contains(kLiveText); }))
        << model.transcriptConfirmed().toStdString();
    processors.back()->recorded = std::move(tracks);
    controller->toggleRecording(false);
    EXPECT_TRUE(runUntil([&] { return noteWorkDone(); }));
    const QStringList notes = notesIn(vault);
    return notes.isEmpty() ? QString() : readAll(notes.first());
  }
};

TEST_F(LiveFallback, OverNoiseAloneTheLiveTextIsNotKept) {
  const std::vector<float> pink = test::pinkNoise(40, 0.3);
  ASSERT_FALSE(pink.empty());
  const TrackHandle noise = trackInMemory(QVector<float>(pink.begin(), pink.end()));
  // Nothing heard leaves no note, or one without words.
  const QString note = noteOf({noise, noise, noise});
  EXPECT_FALSE(note.contains(kLiveText)) << note.toStdString();
}

TEST_F(LiveFallback, WithAVoiceInTheRecordingTheLiveTextIsKept) {
  ASSERT_TRUE(test::canSpeak()) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const std::optional<QVector<float>> spoken = test::speak(QStringLiteral("The plan is done."));
  ASSERT_TRUE(spoken);
  QVector<float> microphone(5 * 16000, 0.0f);
  microphone += *spoken + QVector<float>(2 * 16000, 0.0f);
  const TrackHandle quiet = trackInMemory(QVector<float>(microphone.size(), 0.0f));
  const QString note = noteOf({trackInMemory(microphone), trackInMemory(microphone), quiet});
  EXPECT_TRUE(note.contains(kLiveText)) << note.toStdString();
}

}  // namespace
}  // namespace brevio
