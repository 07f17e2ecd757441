#include "meeting/MeetingEngineNotice.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

// The engine line names what really transcribes and why Parakeet does not.
TEST(MeetingEngineNotice, SaysWhyParakeetIsNotUsedAndWhatTranscribesInstead) {
  using State = ParakeetModel::State;
  struct Case {
    State parakeet;
    bool standIn;
    const char* text;
  };
  const QList<Case> cases = {
      {State::NotInstalled, false, "Parakeet isn't installed, so this meeting is transcribed with Whisper."},
      {State::Failed, true, "Parakeet isn't installed, so this meeting is transcribed with the built-in English model."},
      {State::Downloading, false, "Parakeet is still downloading, so this meeting is transcribed with Whisper."},
      {State::Verifying, true,
       "Parakeet is still downloading, so this meeting is transcribed with the built-in English model."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parakeetMissingNotice(c.parakeet, c.standIn).toStdString(), c.text);
    // The microphone's banners know each of these lines as one they may replace.
    EXPECT_TRUE(isParakeetMissingNotice(QString::fromUtf8(c.text))) << c.text;
  }
  EXPECT_FALSE(isParakeetMissingNotice(QStringLiteral("No model is set up, so this meeting won't get a summary")));
}

// A meeting without a note model keeps that line: it is what the user can act on.
TEST(MeetingEngineNotice, ANoteModelNotSetUpKeepsThePanelsLine) {
  const QString notice = QStringLiteral("Parakeet isn't installed, so this meeting is transcribed with Whisper.");
  EXPECT_EQ(meetingEngineProblemText(false, notice), std::nullopt);
  EXPECT_EQ(meetingEngineProblemText(true, notice), notice);
  EXPECT_EQ(meetingEngineProblemText(true, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace brevio
