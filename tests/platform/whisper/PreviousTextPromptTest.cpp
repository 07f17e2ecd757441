// The guard on the text before a window as its prompt: when a reading copies
// its prompt, when a prompted reading is read again without that text, and
// when a window's text goes on into the next window's prompt.
#include "platform/speech/whisper/PreviousTextPrompt.h"

#include <gtest/gtest.h>

namespace brevio::whisper {
namespace {

const QString kMenu = QStringLiteral(
    " Dial 3. To send this caller to the torture menus, now and forevermore. Dial 4. To send this caller to a polite,"
    " don't call menu, now and forevermore.");

struct CopyCase {
  const char* name;
  const char* reading;
  QString prompt;
  bool copies;
};

class RepeatsPrompt : public testing::TestWithParam<CopyCase> {};

TEST_P(RepeatsPrompt, TellsACopyOfThePromptFromNewWords) {
  const CopyCase& c = GetParam();
  EXPECT_EQ(repeatsPrompt(QString::fromUtf8(c.reading), c.prompt), c.copies) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Readings, RepeatsPrompt,
    testing::Values(
        CopyCase{"the prompt's last sentence word for word", " To send this caller to a polite, don't call menu.",
                 kMenu, true},
        // Case, commas and full stops differ between readings of the same words.
        CopyCase{"the same words cased and stopped otherwise",
                 " dial 4, to send this caller to a polite don't call menu", kMenu, true},
        CopyCase{"new words", " You are about to enter an echo test. In this mode everything you say is repeated.",
                 kMenu, false},
        // Two of the reading's four runs are the prompt's.
        CopyCase{"half its runs the prompt's", " now and forevermore. Dial 4, hang up.", kMenu, true},
        // One of its four runs is.
        CopyCase{"under half its runs the prompt's", " now and forevermore. Dial 5, hang up.", kMenu, false},
        // Three words make no run of four: a short closing said again is
        // nothing to judge.
        CopyCase{"a reading of three words", " Dial 3. To", kMenu, false},
        CopyCase{"a prompt of no text", " To send this caller to a polite, don't call menu.", QString(), false},
        CopyCase{"no reading", "", kMenu, false}));

TEST(ShareOfRunsInPrompt, CountsTheReadingsRunsOfFourWordsThePromptHolds) {
  const QStringList prompt{"a", "b", "c", "d", "e"};
  EXPECT_DOUBLE_EQ(shareOfRunsInPrompt({"b", "c", "d", "e"}, prompt), 1.0);
  // Runs "c d e x" and "d e x y" are new; "b c d e" is not.
  EXPECT_DOUBLE_EQ(shareOfRunsInPrompt({"b", "c", "d", "e", "x", "y"}, prompt), 1.0 / 3.0);
  // The same four words out of order are no shared run.
  EXPECT_DOUBLE_EQ(shareOfRunsInPrompt({"e", "d", "c", "b"}, prompt), 0.0);
  EXPECT_DOUBLE_EQ(shareOfRunsInPrompt({"a", "b", "c"}, prompt), 0.0);
}

TEST(InventsFromPrompt, OnlyASentenceOfThePromptWhereNoVoiceIsHeard) {
  const QString copied = QStringLiteral(" To send this caller to the torture menus, dial 3.");
  const QString said = QStringLiteral(" Thanks, bye everyone. You are about to enter an echo test.");
  EXPECT_TRUE(inventsFromPrompt({{said, true}, {copied, false}}, kMenu));
  // Said again, with a voice under it: a meeting repeats itself.
  EXPECT_FALSE(inventsFromPrompt({{said, true}, {copied, true}}, kMenu));
  // New words over the quiet are for the filters to judge, not this.
  EXPECT_FALSE(inventsFromPrompt({{said, false}}, kMenu));
  EXPECT_FALSE(inventsFromPrompt({}, kMenu));
}

struct ReadingCase {
  const char* name;
  PromptedReading reading;
  bool readAgain;
};

class ReadAgainWithoutPreviousText : public testing::TestWithParam<ReadingCase> {};

TEST_P(ReadAgainWithoutPreviousText, OnlyWhereThePromptShowsAtFault) {
  const ReadingCase& c = GetParam();
  EXPECT_EQ(readAgainWithoutPreviousText(c.reading), c.readAgain) << c.name;
  // Read both ways, the reading without is kept where the prompt is at
  // fault whatever its no-speech.
  if (c.readAgain) {
    EXPECT_TRUE(keepsReadingWithoutPreviousText(c.reading, 0.99f)) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Readings, ReadAgainWithoutPreviousText,
    testing::Values(ReadingCase{"read at its first temperature, surely, in new words", {1, -0.3f, false, 0.2f}, false},
                    ReadingCase{"its first temperature failed", {2, -0.3f, false, 0.2f}, true},
                    ReadingCase{"every temperature failed", {6, -0.3f, false, 0.2f}, true},
                    ReadingCase{"a copy of the prompt", {1, -0.1f, true, 0.2f}, true},
                    ReadingCase{"a sentence just under the guess mark",
                                {1, kGuessUnderPrompt - 0.01f, false, 0.2f},
                                true},
                    ReadingCase{"its weakest sentence at the guess mark", {1, kGuessUnderPrompt, false, 0.2f}, false},
                    // Unprompted this sentence would pass as sure; under a
                    // prompt it is a guess.
                    ReadingCase{"a sentence at -0.9", {1, -0.9f, false, 0.2f}, true}));

TEST(KeepsReadingWithoutPreviousText, AfterQuietTheReadingSurerItIsSpeech) {
  const PromptedReading prompted{1, -0.3f, false, 0.35f};
  EXPECT_TRUE(keepsReadingWithoutPreviousText(prompted, 0.20f));
  EXPECT_FALSE(keepsReadingWithoutPreviousText(prompted, 0.75f));
  // A tie keeps the prompted reading, read first.
  EXPECT_FALSE(keepsReadingWithoutPreviousText(prompted, 0.35f));
}

struct CarryCase {
  const char* name;
  PromptedWindow window;
  bool guarded;
  bool carries;
};

class CarriesIntoNextPrompt : public testing::TestWithParam<CarryCase> {};

TEST_P(CarriesIntoNextPrompt, UnlessHotOrGuardedAgainst) {
  const CarryCase& c = GetParam();
  EXPECT_EQ(carriesIntoNextPrompt(c.window, c.guarded), c.carries) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, CarriesIntoNextPrompt,
    testing::Values(CarryCase{"read at its first temperature", {0.0f, 1, false}, true, true},
                    CarryCase{"read at 0.4, the toolkit's rule", {0.4f, 3, false}, false, true},
                    CarryCase{"read at 0.5, the toolkit's rule", {0.5f, 4, false}, false, true},
                    CarryCase{"needed 0.6, the toolkit's rule", {0.6f, 4, false}, false, false},
                    // Every temperature failed: the hottest tried was 1.0,
                    // whichever attempt was kept.
                    CarryCase{"every temperature failed, the toolkit's rule", {1.0f, 6, false}, false, false},
                    CarryCase{"read at 0.4, guarded", {0.4f, 3, false}, true, false},
                    CarryCase{"needed 0.6, guarded", {0.6f, 4, false}, true, false},
                    CarryCase{"read again without the text before", {0.0f, 1, true}, true, false}));

}  // namespace
}  // namespace brevio::whisper
