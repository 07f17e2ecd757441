// Which of a window's decoded tokens lie over a part of it, and how sure
// the decoder was of them.
#include "platform/speech/whisper/TextOverPart.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brevio::whisper {
namespace {

constexpr int kTs = 1000;  // the first timestamp token, "<|0.00|>"
int at(double seconds) { return kTs + static_cast<int>(std::lround(seconds / kSecondsPerTimestamp)); }

// Two segments, 0-2 s (four tokens) and 5-6 s (two tokens), then two
// unfinished tokens after 20 s of a 30 s window.
DecodedWindow twoSegmentsAndATail() {
  DecodedWindow window;
  window.tokens = {at(0), 1, 2, 3, 4, at(2), at(5), 5, 6, at(6), at(20), 7, 8};
  window.probabilities = {1, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0.1f, 0.1f, 1, 1, 0.9f, 0.9f};
  return window;
}

TEST(TextOverPart, TakesTheTokensTimedInsideThePart) {
  struct Case {
    const char* what;
    double from, to;
    std::vector<int> tokens;
    double meanProbability;  // of the tokens, geometric
  };
  const std::vector<Case> cases = {
      {"the whole window", 0, 30, {1, 2, 3, 4, 5, 6, 7, 8}, std::pow(0.5 * 0.5 * 0.5 * 0.5 * 0.1 * 0.1 * 0.9 * 0.9, 1.0 / 8)},
      {"the first segment", 0, 3, {1, 2, 3, 4}, 0.5},
      {"its second half, tokens spread over its time", 1, 3, {3, 4}, 0.5},
      {"the second segment, unsure", 4, 10, {5, 6}, 0.1},
      {"the quiet between them", 2, 5, {}, 1},
      {"the unfinished tail runs to the window's end", 20, 30, {7, 8}, 0.9},
      {"half the tail", 25, 30, {8}, 0.9},
  };
  const DecodedWindow window = twoSegmentsAndATail();
  for (const Case& c : cases) {
    const TextOverPart over = textOverPart(window, kTs, 30, c.from, c.to);
    EXPECT_EQ(over.tokens, c.tokens) << c.what;
    EXPECT_NEAR(std::exp(over.meanLogProbability), c.meanProbability, 1e-5) << c.what;
  }
}

TEST(TextOverPart, ReadsTextWithoutTimestampsOverTheWholeWindow) {
  DecodedWindow window;
  window.tokens = {1, 2, 3};
  window.probabilities = {0.2f, 0.2f, 0.2f};
  EXPECT_EQ(textOverPart(window, kTs, 30, 0, 10).tokens, std::vector<int>{1});
  EXPECT_EQ(textOverPart(window, kTs, 30, 10, 30).tokens, (std::vector<int>{2, 3}));
  EXPECT_TRUE(textOverPart(DecodedWindow{}, kTs, 30, 0, 30).tokens.empty());
}

// Parts of the recognition tests' meetings and of the long meetings, their
// text decoded in the window's language, on base and on large-v3-turbo
// (whose encoding blends parts): a part said in another shows it, one in the
// window's does not.
TEST(TextOverPart, ShowsAnotherLanguageInUnsureOrMissingText) {
  struct Case {
    const char* what;
    bool blended;
    int tokens;
    double meanLogProbability;
    double voicedSeconds;
    bool another;
  };
  const std::vector<Case> cases = {
      {"German as English sounds, the least sure", false, 18, -1.417, 3.18, true},
      {"German as English sounds, the surest", false, 26, -0.930, 4.43, true},
      {"German after an English goodbye", false, 18, -0.888, 4.11, true},
      {"German left out but for an English opening", false, 6, -1.483, 8.53, true},
      {"an English goodbye left out of a German window", false, 0, 0, 2.07, true},
      {"an English sentence", false, 12, -0.280, 5.05, false},
      {"the unsurest English reply", false, 5, -0.908, 1.79, false},
      {"an English goodbye read as sounds", false, 6, -0.721, 2.34, false},
      {"a reply timed inside the segment before it", false, 1, -0.039, 1.95, false},
      {"a reply with no text at all", false, 0, 0, 1.45, false},
      {"a German sentence in a German window", false, 11, -0.650, 3.44, false},
      {"an English goodbye a German window decodes as English", false, 4, -1.059, 1.58, false},
      {"a long English turn", false, 52, -0.191, 14.55, false},
      {"German under English as German words, the surest", true, 13, -0.368, 4.43, true},
      {"German translated into English", true, 13, -0.660, 4.13, true},
      {"German left out at a window's end", true, 0, 0, 3.56, true},
      {"the unsurest English", true, 19, -0.119, 5.16, false},
      {"an English goodbye in English", true, 5, -0.131, 1.27, false},
      {"an English goodbye decoded in German", true, 4, -0.183, 1.59, false},
      {"no voice", false, 3, -2.0, 0, false},
  };
  for (const Case& c : cases) {
    TextOverPart over;
    over.tokens.assign(static_cast<size_t>(c.tokens), 1);
    over.meanLogProbability = c.meanLogProbability;
    EXPECT_EQ(textShowsAnotherLanguage(over, c.voicedSeconds, c.blended), c.another) << c.what;
  }
}

// Where the window's text ends: at the timestamp closing its last text, so
// that what follows is left to the next window.
TEST(TextOverPart, EndsWhereTheTimestampAfterItsLastTextLies) {
  struct Case {
    const char* what;
    std::vector<int> tokens;
    double by;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"closed at 19.10 s", {at(0), 1, 2, at(19.1)}, 20, true},
      {"closed after the part's voice starts", {at(0), 1, 2, at(21)}, 20, false},
      {"a timestamp that opens no text after it", {at(0), 1, 2, at(19.1), at(27.9)}, 20, true},
      {"text unfinished past its last timestamp", {at(0), 1, 2, at(5), at(6), 3}, 20, false},
      {"text without timestamps", {1, 2, 3}, 20, false},
      {"no text at all", {at(0), at(30)}, 20, false},
      {"nothing decoded", {}, 20, false},
  };
  for (const Case& c : cases) {
    DecodedWindow window;
    window.tokens = c.tokens;
    window.probabilities.assign(c.tokens.size(), 1);
    EXPECT_EQ(textEndsBy(window, kTs, c.by), c.ends) << c.what;
  }
}

}  // namespace
}  // namespace brevio::whisper
