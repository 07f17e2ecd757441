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
  // `tracks`. `finalSegment` replaces the final pass's one segment (its text
  // read where the voice stands). The note's text; empty when none was written.
  QString noteOf(MeetingTracks tracks, std::optional<RecognizedSegment> finalSegment = std::nullopt) {
    recognizer.queueStream({std::nullopt, {{500ms, test::streamingState({" the plan is done", " "}, {})}}});
    recognizer.transcribeHandler = [finalSegment](const QVector<float>&, const DecodingOptions&) {
      TranscriptionResult result = test::resultOf({" the plan is done"});
      if (finalSegment) {
        result.segments[0] = *finalSegment;
        result.text = finalSegment->text;
      }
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

// A voice the mix hides (the recording's mix holds nothing of it) is still
// heard on its own track: the final pass's segment over it is kept, not
// dropped as silence in favour of the live text.
TEST_F(LiveFallback, ASegmentTheMixHidesIsKeptWhereItsTrackHoldsTheVoice) {
  ASSERT_TRUE(test::canSpeak()) << test::missingPrograms({{"espeak-ng", "espeak-ng"}});
  const std::optional<QVector<float>> spoken = test::speak(QStringLiteral("The budget is approved."));
  ASSERT_TRUE(spoken);
  QVector<float> microphone(5 * 16000, 0.0f);
  microphone += *spoken + QVector<float>(2 * 16000, 0.0f);
  const TrackHandle quiet = trackInMemory(QVector<float>(microphone.size(), 0.0f));
  RecognizedSegment heard;
  heard.text = QStringLiteral(" the budget is approved");
  heard.start = 5.0;
  heard.end = 5.0 + double(spoken->size()) / 16000;
  const QString note = noteOf({quiet, trackInMemory(microphone), quiet}, heard);
  EXPECT_TRUE(note.contains(QStringLiteral("the budget is approved"))) << note.toStdString();
  EXPECT_FALSE(note.contains(kLiveText)) << note.toStdString();
}

}  // namespace
}  // namespace brevio
