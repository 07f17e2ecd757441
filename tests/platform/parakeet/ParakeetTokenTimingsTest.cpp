// The model's text and words from its pieces, punctuation written as the
// publisher's decoding writes it: straight after the word before.
#include "platform/speech/parakeet/ParakeetTokenTimings.h"

#include <gtest/gtest.h>

namespace brevio::parakeet {
namespace {

struct PieceCase {
  const char* name;
  QStringList pieces;  // in the order the model read them
  QString text;
  QStringList words;
};

class PunctuationJoins : public testing::TestWithParam<PieceCase> {};

TEST_P(PunctuationJoins, TextAndWordsKeepNoBlankBeforePunctuation) {
  const PieceCase& c = GetParam();
  std::vector<DecodedToken> tokens;
  for (int i = 0; i < c.pieces.size(); ++i) tokens.push_back({i, i, 1, 0.9f});
  EXPECT_EQ(tokenText(tokens, c.pieces).toStdString(), c.text.toStdString());
  QStringList words;
  for (const ParakeetWord& word : mergeTokenTimings(tokenTimings(tokens, c.pieces, 0.08, 0))) words << word.word;
  EXPECT_EQ(words, c.words);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PunctuationJoins,
    testing::Values(
        PieceCase{"plain", {"▁to", "ge", "ther", "?"}, "together?", {"together?"}},
        PieceCase{"mark with a boundary", {"▁to", "gether", "▁?"}, "together?", {"together?"}},
        PieceCase{"lone boundary before a mark", {"▁to", "gether", "▁", "?"}, "together?", {"together?"}},
        PieceCase{"time", {"▁at", "▁10", "▁.", "30"}, "at 10.30", {"at", "10.30"}},
        PieceCase{"thousands", {"▁42", "▁,", "500", "▁people"}, "42,500 people", {"42,500", "people"}},
        PieceCase{"words stay apart", {"▁we", "▁met", "▁again"}, "we met again", {"we", "met", "again"}},
        PieceCase{"a mark first has no word to join", {"▁?", "▁so"}, "? so", {"?", "so"}}),
    [](const auto& test) {
      std::string name = test.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace
}  // namespace brevio::parakeet
