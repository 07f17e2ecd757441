// The model's text and words from its pieces, as the publisher's toolkit
// writes them: the pieces' own word boundaries, one blank taken out before
// each mark the vocabulary spells on its own, the unknown piece as " ⁇ ".
#include "platform/speech/parakeet/ParakeetTokenTimings.h"

#include <gtest/gtest.h>

namespace brevio::parakeet {
namespace {

// A vocabulary that spells ")", ",", "." and "?" on their own, and "(" only
// after a word boundary, as the published one mostly does.
const QStringList kVocabulary{
    "<unk>", "▁the",  "▁(",     "dra",   "ft",    ")",     "▁her", "▁...", ",,",     "▁to",   "ge",   "ther",
    "?",     "gether", "▁?",    "▁",     "▁at",   "▁10",   "▁.",   "30",   "▁42",    "▁,",    "500",  "▁people",
    "▁we",   "▁met",   "▁again", "▁so",  "▁iiii", "iiii",  "fan",  "ll",   ".",      ",",     "▁fan"};

std::vector<DecodedToken> tokensOf(const QStringList& pieces) {
  std::vector<DecodedToken> tokens;
  for (int i = 0; i < pieces.size(); ++i) {
    const int id = int(kVocabulary.indexOf(pieces[i]));
    EXPECT_GE(id, 0) << pieces[i].toStdString();
    tokens.push_back({id, i, 1, 0.9f});
  }
  return tokens;
}

struct PieceCase {
  const char* name;
  QStringList pieces;  // in the order the model read them
  QString text;
  QStringList words;
};

class ToolkitSpelling : public testing::TestWithParam<PieceCase> {};

TEST_P(ToolkitSpelling, TextAndWordsJoinWhatThePublishersDecodingJoins) {
  const PieceCase& c = GetParam();
  const PieceSpelling spelling(kVocabulary, 0);
  const std::vector<DecodedToken> tokens = tokensOf(c.pieces);
  EXPECT_EQ(tokenText(tokens, spelling).toStdString(), c.text.toStdString());
  QStringList words;
  for (const ParakeetWord& word : mergeTokenTimings(tokenTimings(tokens, spelling, 0.08, 0))) words << word.word;
  EXPECT_EQ(words, c.words);
  // The transcript is its words joined by single blanks: the same text.
  EXPECT_EQ(words.join(u' ').toStdString(), c.text.simplified().toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToolkitSpelling,
    testing::Values(
        PieceCase{"plain", {"▁to", "ge", "ther", "?"}, "together?", {"together?"}},
        PieceCase{"mark with a boundary", {"▁to", "gether", "▁?"}, "together?", {"together?"}},
        PieceCase{"lone boundary before a mark", {"▁to", "gether", "▁", "?"}, "together?", {"together?"}},
        PieceCase{"time", {"▁at", "▁10", "▁.", "30"}, "at 10.30", {"at", "10.30"}},
        PieceCase{"thousands", {"▁42", "▁,", "500", "▁people"}, "42,500 people", {"42,500", "people"}},
        PieceCase{"words stay apart", {"▁we", "▁met", "▁again"}, "we met again", {"we", "met", "again"}},
        PieceCase{"a mark first has no word to join", {"▁?", "▁so"}, "? so", {"?", "so"}},
        PieceCase{"an opening bracket keeps its blank", {"▁the", "▁(", "dra", "ft", ")"}, "the (draft)",
                  {"the", "(draft)"}},
        PieceCase{"a mark of many characters", {"▁her", "▁...", ",,"}, "her...,,", {"her...,,"}},
        PieceCase{"the unknown piece between pieces of words", {"▁iiii", "iiii", "<unk>", "fan", "ll"},
                  "iiiiiiii \u2047 fanll", {"iiiiiiii", "\u2047", "fanll"}},
        PieceCase{"the unknown piece between words", {"▁so", "<unk>", "▁fan"}, "so \u2047  fan",
                  {"so", "\u2047", "fan"}},
        PieceCase{"a mark after the unknown piece", {"▁so", "<unk>", "."}, "so \u2047.", {"so", "\u2047."}},
        PieceCase{"the unknown piece first", {"<unk>", "▁so"}, "\u2047  so", {"\u2047", "so"}}),
    [](const auto& test) {
      std::string name = test.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(ToolkitSpelling, AWordSpansTheTokensItsCharactersCameFrom) {
  const PieceSpelling spelling(kVocabulary, 0);
  const QVector<ParakeetWord> words =
      mergeTokenTimings(tokenTimings(tokensOf({"▁the", "▁(", "dra", "ft", ")", "▁so", "▁?"}), spelling, 0.5, 10));
  ASSERT_EQ(words.size(), 3);
  EXPECT_EQ(words[0], (ParakeetWord{"the", 10.0, 10.5}));
  EXPECT_EQ(words[1], (ParakeetWord{"(draft)", 10.5, 12.5}));
  EXPECT_EQ(words[2], (ParakeetWord{"so?", 12.5, 13.5}));
}

// The model may place a sentence's stop as late as the next voice: the word
// it closes still ends with its last sound, not seconds into the pause; a
// mark that follows its word at once is timed with it.
TEST(ToolkitSpelling, AClosingMarkPlacedLateDoesNotStretchItsWord) {
  QVector<ParakeetTokenTiming> tokens{{QStringLiteral("\u2581you"), 0, 3.6, 3.92, 0.9f},
                                      {QStringLiteral("."), 0, 5.44, 5.68, 0.9f},
                                      {QStringLiteral("\u2581Please"), 0, 5.68, 6.0, 0.9f},
                                      {QStringLiteral("\u2581at"), 0, 6.0, 6.2, 0.9f},
                                      {QStringLiteral("\u258110"), 0, 6.2, 6.4, 0.9f},
                                      {QStringLiteral("."), 0, 6.4, 6.5, 0.9f},
                                      {QStringLiteral("30"), 0, 6.5, 6.7, 0.9f},
                                      {QStringLiteral("?"), 0, 6.7, 6.78, 0.9f}};
  const QVector<ParakeetWord> words = mergeTokenTimings(tokens);
  ASSERT_EQ(words.size(), 4);
  EXPECT_EQ(words[0], (ParakeetWord{"you.", 3.6, 3.92}));
  EXPECT_EQ(words[1], (ParakeetWord{"Please", 5.68, 6.0}));
  EXPECT_EQ(words[3], (ParakeetWord{"10.30?", 6.2, 6.78}));
}

TEST(ToolkitSpelling, AMarkTheVocabularySpellsOnlyAfterABoundaryStartsAWord) {
  const PieceSpelling spelling(kVocabulary, 0);
  EXPECT_TRUE(spelling.startsWord(int(kVocabulary.indexOf("▁("))));
  EXPECT_FALSE(spelling.startsWord(int(kVocabulary.indexOf("▁?"))));
  EXPECT_FALSE(spelling.startsWord(int(kVocabulary.indexOf("ge"))));
  EXPECT_TRUE(spelling.startsWord(0));
}

}  // namespace
}  // namespace brevio::parakeet
