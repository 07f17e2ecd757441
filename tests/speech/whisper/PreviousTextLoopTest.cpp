// The published Whisper base weights over two minutes of recorded telephone
// prompts with a twenty-second pause before a short closing, each window
// prompted with the text before it. Prompted that way and nothing more, the
// window after the pause (which opens back inside it, a few seconds before
// the closing) may read the menu before it again, and every window after it
// copy that reading ("To send this caller to the torture menu, dial 3." over
// and over), past a whole echo-test prompt: whether it does turns on a
// hundredth of a second where the window opens and on the temperature its
// reading falls back to. The guarded prompt keeps to what was said, as do the
// final pass's own options; the unguarded reading is shown beside them.
#include "SpokenAudio.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTranscriber.h"
#include "platform/whisper/RecordedSpeech.h"
#include "speech/whisper/SegmentFilter.h"
#include "speech/whisper/WhisperEngine.h"
#include "support/RealWhisperModel.h"
#include "support/WordErrorRate.h"

#include <gtest/gtest.h>

#include <iostream>
#include <utility>

namespace brevio {
namespace {

struct Recording {
  std::vector<float> samples;
  QString words;
};

// The pieces in turn, each after its pause; empty when the prompts or
// espeak-ng are missing.
std::optional<Recording> menuThenQuietThenEchoTest() {
  struct Piece {
    double pauseBefore;
    const char* prompt;
    const char* sentence;
  };
  const Piece pieces[] = {{0.5, "demo-congrats", nullptr},      {2.0, "priv-callee-options", nullptr},
                          {20.0, nullptr, "Thanks, bye everyone."}, {1.0, "demo-echotest", nullptr},
                          {4.0, "vm-options", nullptr}};
  Recording recording;
  for (const Piece& piece : pieces) {
    recording.samples.insert(recording.samples.end(), static_cast<size_t>(piece.pauseBefore * 16000), 0.0f);
    if (piece.prompt) {
      const std::vector<float> samples = test::recordedPrompt(QString::fromLatin1(piece.prompt));
      const QString words = test::promptWords(QString::fromLatin1(piece.prompt));
      if (samples.empty() || words.isEmpty()) return std::nullopt;
      recording.samples.insert(recording.samples.end(), samples.begin(), samples.end());
      recording.words += words + u' ';
    } else {
      const auto spoken = test::speak(QString::fromLatin1(piece.sentence), 145, QStringLiteral("en-us+m3"));
      if (!spoken) return std::nullopt;
      recording.samples.insert(recording.samples.end(), spoken->begin(), spoken->end());
      recording.words += QString::fromLatin1(piece.sentence) + u' ';
    }
  }
  return recording;
}

// The transcript as the meeting keeps it, read with `options`.
QString transcriptOf(const whisper::WhisperBundle& bundle, const Recording& recording, const DecodingOptions& options) {
  const TranscriptionResult result = whisper::transcribeSamples(bundle, recording.samples, options);
  QString text;
  for (const RecognizedSegment& segment : dropNonSpeechSegments(result.segments, std::nullopt))
    text += stripSpecialTokens(segment.text) + u' ';
  return text;
}

qsizetype timesSaid(const QString& text, const QString& word) { return test::scoredWords(text).count(word); }

// The final pass's options, with the language its reading of this recording
// settles on.
DecodingOptions finalPassOptions() {
  DecodingOptions options = defaultDecodingOptions();
  options.wordTimestamps = true;
  options.language = QStringLiteral("en");
  options.detectLanguage = true;
  return options;
}

TEST(PreviousTextPrompt, AQuietWindowDoesNotCopyTheMenuBeforeItOverAndOver) {
  const QString folder = test::realWhisperBaseFolder();
  ASSERT_FALSE(folder.isEmpty());
  const std::optional<Recording> recording = menuThenQuietThenEchoTest();
  ASSERT_TRUE(recording.has_value()) << "install espeak-ng, ffmpeg and asterisk-core-sounds-en(-g722)";
  const std::shared_ptr<whisper::WhisperBundle> bundle = whisper::loadCheckpoint(folder);
  const QString torture = QStringLiteral("torture");
  ASSERT_EQ(timesSaid(recording->words, torture), 1);

  // The text before as prompt, with only the toolkit's rule for dropping it.
  DecodingOptions naive = finalPassOptions();
  naive.conditionOnPreviousText = true;
  naive.guardPreviousText = false;
  DecodingOptions guarded = naive;
  guarded.guardPreviousText = true;
  struct Reader {
    const char* name;
    DecodingOptions options;
    bool judged;
  };
  const Reader readers[] = {{"prompted, unguarded", naive, false},
                            {"prompted, guarded", guarded, true},
                            {"the final pass's options", finalPassOptions(), true}};
  for (const auto& [name, options, judged] : readers) {
    const QString read = transcriptOf(*bundle, *recording, options);
    std::cout << name << ":" << read.toStdString() << std::endl;
    if (!judged) continue;
    EXPECT_LE(timesSaid(read, torture), 1) << name;
    EXPECT_EQ(timesSaid(read, QStringLiteral("echo")), timesSaid(recording->words, QStringLiteral("echo"))) << name;
    EXPECT_LE(test::wordErrorRate(recording->words, read), 0.10) << name;
  }
}

}  // namespace
}  // namespace brevio
