// A take's decode made of an earlier, shorter decode's words and a decode of
// its tail: where the tail's decode begins, and the word the two meet on.
#include "platform/speech/parakeet/ParakeetTokenTimings.h"
#include "platform/speech/parakeet/SettledTail.h"

#include <gtest/gtest.h>

namespace brevio::parakeet {
namespace {

// The pieces the cases spell with; a piece's id is its place here.
const QStringList kPieces{"<unk>", "▁please", "▁call", "▁me", "▁to", "mor", "row", "▁morning", "▁later", ".", ",",
                          "▁thanks", "▁today", "▁a", "▁b", "▁c", "▁42", "▁,", "500", "▁people", "?", "▁all"};

struct Piece {
  const char* piece;
  double start;
};

// A run's tokens as the backend times them: each its share of the run's
// text, the first with no blank before it.
QVector<ParakeetTokenTiming> run(std::initializer_list<Piece> pieces) {
  QVector<ParakeetTokenTiming> tokens;
  for (const Piece& piece : pieces) {
    ParakeetTokenTiming token;
    token.token = QString::fromUtf8(piece.piece);
    token.tokenId = int(kPieces.indexOf(token.token));
    EXPECT_GE(token.tokenId, 0) << piece.piece;
    if (tokens.isEmpty() && token.token.startsWith(u'\u2581')) token.token.remove(0, 1);
    token.start = piece.start;
    token.end = piece.start + 0.08;
    tokens.push_back(token);
  }
  return tokens;
}

// Four words, then a pause to the end of the held decode's 3.4 s.
const SettledDecode kBeforeAPause{run({{"▁please", 1.0}, {"▁call", 1.4}, {"▁me", 1.8}, {"▁to", 2.2}, {"mor", 2.3},
                                       {"row", 2.45}}),
                                  3.4};

template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& param) {
  std::string name = param.param.name;
  for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

struct JoinCase {
  const char* name;
  SettledDecode settled;
  QVector<ParakeetTokenTiming> tail;  // timed in the take, decoded from its tailStart
  double tailStart;
  std::optional<QString> text;  // none: the take is to be decoded whole
};

class SettledTailJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(SettledTailJoin, KeepsTheSettledWordsUpToOneBothDecodesAgreeOn) {
  const JoinCase& c = GetParam();
  const std::optional<QVector<ParakeetTokenTiming>> joined = joinedAtAgreement(c.settled, c.tail, c.tailStart);
  ASSERT_EQ(joined.has_value(), c.text.has_value()) << (joined ? textOfTimings(*joined).toStdString() : "none");
  if (c.text) {
    EXPECT_EQ(textOfTimings(*joined).toStdString(), c.text->toStdString());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettledTailJoin,
    testing::Values(
        // The tail opens inside "call": the tail's own reading of it is not used.
        JoinCase{"settled up to a pause, the voice going on after it", kBeforeAPause,
                 run({{"▁all", 1.44}, {"▁me", 1.8}, {"▁to", 2.2}, {"mor", 2.3}, {"row", 2.45}, {"▁morning", 3.5}}), 1.04,
                 QStringLiteral("please call me tomorrow morning")},
        JoinCase{"nothing settled", SettledDecode{{}, 2.0}, run({{"▁please", 1.0}}), 0.5, std::nullopt},
        JoinCase{"every settled word too near the end of its audio",
                 SettledDecode{run({{"▁please", 1.0}, {"▁call", 1.5}}), 2.0},
                 run({{"▁please", 1.0}, {"▁call", 1.5}, {"▁me", 2.1}}), 0.0, std::nullopt},
        JoinCase{"a tail that disagrees", kBeforeAPause,
                 run({{"▁call", 1.4}, {"▁a", 1.8}, {"▁today", 2.2}, {"▁thanks", 3.5}}), 1.04, std::nullopt},
        JoinCase{"the same word heard too far from where the settled decode heard it", kBeforeAPause,
                 run({{"▁me", 1.4}, {"▁to", 2.6}, {"mor", 2.7}, {"row", 2.85}}), 1.04, std::nullopt},
        // The held audio ended inside "tomorrow": the two meet on "me" instead,
        // timed a few frames later in the tail.
        JoinCase{"a word across the end of the settled decode's audio",
                 SettledDecode{run({{"▁please", 1.0}, {"▁call", 1.4}, {"▁me", 1.8}, {"▁to", 2.2}, {"mor", 2.3}}), 2.9},
                 run({{"▁call", 1.64}, {"▁me", 2.04}, {"▁to", 2.44}, {"mor", 2.54}, {"row", 2.69}, {"▁morning", 3.1}}), 1.0,
                 QStringLiteral("please call me tomorrow morning")},
        // The stop the held decode put where its audio ended is the tail's to keep or not.
        JoinCase{"a mark the end of the settled audio put",
                 SettledDecode{run({{"▁please", 1.0}, {"▁call", 1.4}, {"▁me", 1.8}, {"▁later", 2.2}, {".", 2.5}}), 3.0},
                 run({{"▁call", 1.4}, {"▁me", 1.8}, {"▁later", 2.2}, {",", 2.5}, {"▁thanks", 2.9}}), 1.0,
                 QStringLiteral("please call me later, thanks")},
        JoinCase{"the only agreeing word heard with too little before it in the tail", kBeforeAPause,
                 run({{"▁to", 2.2}, {"mor", 2.3}, {"row", 2.45}}), 1.9, std::nullopt},
        // Quiet before it, the tail's first token is the word they meet on.
        JoinCase{"the tail's first word", SettledDecode{run({{"▁a", 1.0}, {"▁b", 2.2}}), 3.0},
                 run({{"▁b", 2.24}, {"▁c", 3.3}}), 1.0, QStringLiteral("a b c")}),
    caseName<JoinCase>);

struct StartCase {
  const char* name;
  SettledDecode settled;
  std::optional<qsizetype> start;  // the take's sample
};

class SettledTailStart : public testing::TestWithParam<StartCase> {};

TEST_P(SettledTailStart, LeadsTheLatestWordThatHadItsRightContext) {
  const StartCase& c = GetParam();
  EXPECT_EQ(tailDecodeStart(c.settled), c.start);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettledTailStart,
    testing::Values(StartCase{"nothing settled", SettledDecode{{}, 4.0}, std::nullopt},
                    // "tomorrow" at 2.2 s: 1.0 s, on the frame before it (0.96 s).
                    StartCase{"the latest word with its right context", kBeforeAPause, 15360},
                    StartCase{"the first word alone is no place to meet",
                              SettledDecode{run({{"▁please", 1.8}}), 4.0}, std::nullopt},
                    StartCase{"too little of the take's front to cut",
                              SettledDecode{run({{"▁please", 0.2}, {"▁call", 1.4}}), 2.5}, std::nullopt},
                    StartCase{"words within the right context are passed over",
                              SettledDecode{run({{"▁please", 0.2}, {"▁call", 1.8}, {"▁me", 2.2}, {"▁later", 2.5}}),
                                            2.6},
                              // 0.6 s, on the frame before it (0.56 s).
                              8960}),
    caseName<StartCase>);

// The tokens' shares spell the text a whole decode gives, marks and all.
TEST(SettledTail, TheTokensSpellTheirRunsText) {
  const PieceSpelling spelling(kPieces, 0);
  const std::vector<std::vector<int>> runs{{1, 2, 3, 8, 9}, {16, 17, 18, 19, 20}, {13, 0, 14}, {4, 5, 6, 10, 11}};
  for (const std::vector<int>& ids : runs) {
    std::vector<DecodedToken> tokens;
    for (size_t i = 0; i < ids.size(); ++i) tokens.push_back({ids[i], int(i), 1, 0.9f});
    EXPECT_EQ(textOfTimings(tokenTimings(tokens, spelling, 0.08)).toStdString(), tokenText(tokens, spelling).toStdString());
  }
}

}  // namespace
}  // namespace brevio::parakeet
