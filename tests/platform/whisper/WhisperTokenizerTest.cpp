#include "platform/speech/whisper/SafeTensors.h"
#include "platform/speech/whisper/WhisperConfig.h"
#include "platform/speech/whisper/WhisperDecoder.h"
#include "platform/speech/whisper/WhisperModel.h"
#include "platform/speech/whisper/WhisperRecognizer.h"
#include "platform/speech/whisper/WhisperTokenizer.h"
#include "platform/speech/whisper/WordAlignment.h"
#include "platform/whisper/TinyWhisperModel.h"
#include "support/RealWhisperModel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>

#include <limits>

#include <random>

namespace brevio::whisper {

using engine::ModelFileError;

namespace {

std::unique_ptr<WhisperTokenizer> tinyTokenizer() { return WhisperTokenizer::parse(test::tinyTokenizerJson()); }

TEST(WhisperTokenizer, RoundTripsTextInSeveralScripts) {
  const auto tokenizer = tinyTokenizer();
  const QStringList texts = {QStringLiteral(" the weather is fine, isn't it?"),
                             QString::fromUtf8(" Привет, как дела? Это просто."),
                             QString::fromUtf8("東京は晴れです。"),
                             QString::fromUtf8(" مرحبا بالعالم"),
                             QString::fromUtf8(" naïve café — 🎉 42 items\n\ttabbed  spaces "),
                             QString()};
  for (const QString& text : texts) {
    const QVector<int> tokens = tokenizer->encode(text);
    for (int token : tokens) EXPECT_LT(token, test::kTinyEndOfText) << text.toStdString();
    EXPECT_EQ(tokenizer->decode(tokens), text);
  }
}

TEST(WhisperTokenizer, AppliesMergesByRank) {
  const auto tokenizer = tinyTokenizer();
  const int the = tokenizer->tokenId(QStringLiteral("Ġthe"));
  const int in = tokenizer->tokenId(QStringLiteral("in"));
  ASSERT_GE(the, 256);
  EXPECT_EQ(tokenizer->encode(QStringLiteral(" the")), QVector<int>({the}));
  EXPECT_EQ(tokenizer->encode(QStringLiteral("in")), QVector<int>({in}));
  // "Ġ t" ranks before "h e", so " the" is built as Ġt + he, then Ġthe.
  EXPECT_EQ(tokenizer->encode(QStringLiteral(" them")), QVector<int>({the, 'm'}));
  // A two-byte Cyrillic letter merges into one token.
  EXPECT_EQ(tokenizer->encode(QString::fromUtf8("п")).size(), 1);
}

TEST(WhisperTokenizer, FindsSpecialTokensAndKeepsThemWhole) {
  const auto tokenizer = tinyTokenizer();
  const SpecialTokens& s = tokenizer->specials();
  EXPECT_EQ(s.endOfText, test::kTinyEndOfText);
  EXPECT_EQ(s.startOfTranscript, s.endOfText + 1);
  EXPECT_EQ(s.noTimestamps, s.endOfText + 12);
  EXPECT_EQ(s.timestampBegin, s.noTimestamps + 1);
  ASSERT_EQ(s.languages.size(), 5);
  EXPECT_EQ(s.languages[0], qMakePair(QStringLiteral("en"), s.startOfTranscript + 1));
  EXPECT_EQ(s.languages[4].first, QStringLiteral("zh"));
  const QVector<int> tokens = tokenizer->encode(QStringLiteral("<|startoftranscript|><|en|> hi<|endoftext|>"));
  ASSERT_GE(tokens.size(), 4);
  EXPECT_EQ(tokens.front(), s.startOfTranscript);
  EXPECT_EQ(tokens[1], s.startOfTranscript + 1);
  EXPECT_EQ(tokens.back(), s.endOfText);
  EXPECT_EQ(tokenizer->decode(tokens), QStringLiteral(" hi"));
  EXPECT_EQ(tokenizer->decode(tokens, false), QStringLiteral("<|startoftranscript|><|en|> hi<|endoftext|>"));
  // A lone "<|" that names no token is ordinary text.
  EXPECT_EQ(tokenizer->decode(tokenizer->encode(QStringLiteral("a <|b|> c"))), QStringLiteral("a <|b|> c"));
}

TEST(WhisperTokenizer, RejectsMalformedFiles) {
  const QList<QByteArray> bad = {
      QByteArray("<html><body>Sign in to the Wi-Fi</body></html>"),
      QByteArray(R"({"model": {"type": "Unigram", "vocab": {"a": 0}}})"),
      QByteArray(R"({"model": {"type": "BPE", "vocab": {"a": 0}, "merges": []}})"),  // bytes lack tokens
      QByteArray(R"({"model": {"type": "BPE", "vocab": {"a": -5}, "merges": []}})"),
  };
  for (const QByteArray& json : bad) EXPECT_THROW(WhisperTokenizer::parse(json), ModelFileError) << json.toStdString();
}

// The multilingual tokenizer.json the model hub publishes holds the empty piece
// "" as token 50256; it decodes to nothing and never comes out of encoding.
TEST(WhisperTokenizer, ReadsThePublishedMultilingualTokenizer) {
  const QString folder = test::realWhisperBaseFolder();
  ASSERT_FALSE(folder.isEmpty());
  const auto tokenizer = WhisperTokenizer::load(QDir(folder).filePath(QStringLiteral("tokenizer.json")));
  EXPECT_EQ(tokenizer->tokenId(QString()), 50256);
  EXPECT_TRUE(tokenizer->tokenBytes(50256).isEmpty());
  EXPECT_EQ(tokenizer->decode({50256}), QString());
  const int hello = tokenizer->tokenId(QStringLiteral("ĠHello"));
  ASSERT_GE(hello, 0);
  EXPECT_EQ(tokenizer->decode({hello, 50256, hello}), QStringLiteral(" Hello Hello"));

  const SpecialTokens& s = tokenizer->specials();
  EXPECT_EQ(s.endOfText, 50257);
  EXPECT_EQ(s.startOfTranscript, 50258);
  EXPECT_EQ(s.transcribe, 50359);
  EXPECT_EQ(s.noTimestamps, 50363);
  ASSERT_EQ(s.languages.size(), 99);
  EXPECT_EQ(s.languages.front(), qMakePair(QStringLiteral("en"), 50259));

  const QStringList texts = {QStringLiteral(" The quarterly budget review is on Thursday."),
                             QString::fromUtf8(" Привет, как дела? 東京は晴れです。 naïve café 🎉")};
  for (const QString& text : texts) {
    const QVector<int> tokens = tokenizer->encode(text);
    EXPECT_FALSE(tokens.contains(50256)) << text.toStdString();
    EXPECT_LT(tokens.size(), text.toUtf8().size()) << text.toStdString();
    EXPECT_EQ(tokenizer->decode(tokens), text);
  }
  // It fits the checkpoint published with it: every id decoding uses is a
  // row of the weights, which hold what the configuration names.
  const WhisperDimensions dims =
      parseWhisperDimensions(readCappedFile(QDir(folder).filePath(QLatin1String(kConfigFile)), kMaxConfigBytes));
  for (const int id : {s.endOfText, s.startOfTranscript, s.transcribe, s.noSpeech, s.noTimestamps, s.timestampBegin})
    EXPECT_LT(id, dims.vocabularySize);
  const SafeTensorsFile weights = SafeTensorsFile::openIndex(QDir(folder).filePath(QLatin1String(kWeightsFile)));
  EXPECT_EQ(WhisperModel::mismatchedTensor(weights, dims), std::nullopt);
}

// The same empty piece in the tiny vocabulary, so that a tokenizer refusing
// it fails here without the published weights.
TEST(WhisperTokenizer, AnEmptyVocabularyPieceDecodesToNothing) {
  QJsonObject tokenizer = QJsonDocument::fromJson(test::tinyTokenizerJson()).object();
  QJsonObject model = tokenizer.value(QStringLiteral("model")).toObject();
  QJsonObject vocabulary = model.value(QStringLiteral("vocab")).toObject();
  const int empty = test::kTinyVocabulary;
  vocabulary.insert(QString(), empty);
  model.insert(QStringLiteral("vocab"), vocabulary);
  tokenizer.insert(QStringLiteral("model"), model);
  const auto parsed = WhisperTokenizer::parse(QJsonDocument(tokenizer).toJson());
  EXPECT_EQ(parsed->tokenId(QString()), empty);
  EXPECT_TRUE(parsed->tokenBytes(empty).isEmpty());
  const int the = parsed->tokenId(QStringLiteral("Ġthe"));
  EXPECT_EQ(parsed->decode({the, empty, the}, false), QStringLiteral(" the the"));
  const QString text = QStringLiteral(" the weather in the west");
  EXPECT_FALSE(parsed->encode(text).contains(empty));
  EXPECT_EQ(parsed->decode(parsed->encode(text)), text);
}

TEST(WhisperTokenizer, AnAddedTokenNeedsText) {
  QJsonObject tokenizer = QJsonDocument::fromJson(test::tinyTokenizerJson()).object();
  QJsonArray added = tokenizer.value(QStringLiteral("added_tokens")).toArray();
  added.append(QJsonObject{{QStringLiteral("id"), test::kTinyVocabulary + 1}, {QStringLiteral("content"), QString()}});
  tokenizer.insert(QStringLiteral("added_tokens"), added);
  EXPECT_THROW(WhisperTokenizer::parse(QJsonDocument(tokenizer).toJson()), ModelFileError);
}

TEST(WhisperTokenizer, PromptGoesBeforeTheStartOfTranscriptAndIsCapped) {
  const QString folder = test::makeTempFolder(QStringLiteral("prompt-model"));
  test::writeTinyWhisperModel(folder);  // 96 text positions
  const auto bundle = loadCheckpoint(folder);
  const SpecialTokens& s = bundle->tokenizer->specials();
  WindowOptions options;
  options.languageToken = s.startOfTranscript + 2;
  const QVector<int> prompt = bundle->tokenizer->encode(QStringLiteral(" the meeting"));
  options.promptTokens.assign(prompt.begin(), prompt.end());
  std::vector<int> expected{s.startOfPrevious};
  expected.insert(expected.end(), prompt.begin(), prompt.end());
  expected.insert(expected.end(), {s.startOfTranscript, s.startOfTranscript + 2, s.transcribe});
  EXPECT_EQ(startSequence(*bundle, options), expected);

  options.promptTokens.assign(100, 'x');
  options.promptTokens.back() = 'y';
  options.withoutTimestamps = true;
  const std::vector<int> capped = startSequence(*bundle, options);
  ASSERT_EQ(capped.size(), 1u + 47u + 4u);  // half the text length less one, kept from the end
  EXPECT_EQ(capped[47], 'y');
  EXPECT_EQ(capped.back(), s.noTimestamps);
}

TEST(WordSplitting, SpacesAndPunctuationStartWordsAndCharactersStayWhole) {
  const auto tokenizer = tinyTokenizer();
  std::vector<int> tokens;
  for (int token : tokenizer->encode(QString::fromUtf8(" the weather, привет"))) tokens.push_back(token);
  const std::vector<TimedWord> words = splitIntoWords(*tokenizer, tokens);
  QStringList texts;
  for (const TimedWord& word : words) texts << word.word;
  EXPECT_EQ(texts, QStringList({QStringLiteral(" the"), QStringLiteral(" weather"), QStringLiteral(","),
                                QString::fromUtf8(" привет")}));
}

TEST(DynamicTimeWarp, FollowsTheCheapestMonotonicPath) {
  // Rows are tokens, columns frames; the cheap cells form a staircase.
  const std::vector<float> cost = {0, 0, 9, 9, 9,  //
                                   9, 9, 0, 9, 9,  //
                                   9, 9, 9, 0, 0};
  const auto path = dynamicTimeWarp(cost, 3, 5);
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {0, 1}, {1, 2}, {2, 3}, {2, 4}};
  EXPECT_EQ(path, expected);
}

TEST(MedianFilter, SmoothsSpikesWithReflectedEdges) {
  std::vector<float> row = {1, 1, 1, 50, 1, 1, 1, 1, -40};
  medianFilterRows(row, 1, 9, 7);
  for (float value : row) EXPECT_EQ(value, 1.0f);
}

// Each value the median of the seven round it (edges reflected), as sorting
// them gives, over rows of random values, of few distinct ones, and one
// holding NaN, at the widths the alignment takes and others.
TEST(MedianFilter, GivesEachValueTheMedianOfItsNeighbours) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(-3, 3);
  std::uniform_int_distribution<int> few(0, 2);
  for (const int width : {7, 5, 3}) {
    for (const int columns : {4, 9, 1500}) {
      for (int kind = 0; kind < 2; ++kind) {
        std::vector<float> values(static_cast<size_t>(3 * columns));
        for (float& value : values) value = kind == 0 ? uniform(random) : static_cast<float>(few(random));
        std::vector<float> expected = values;
        const int half = width / 2;
        for (int r = 0; r < 3; ++r) {
          for (int c = 0; c < columns && columns > half; ++c) {
            std::vector<float> around;
            for (int k = -half; k <= half; ++k) {
              int source = std::abs(c + k);
              if (source >= columns) source = 2 * (columns - 1) - source;
              around.push_back(values[static_cast<size_t>(r * columns + source)]);
            }
            std::sort(around.begin(), around.end());
            expected[static_cast<size_t>(r * columns + c)] = around[static_cast<size_t>(half)];
          }
        }
        medianFilterRows(values, 3, columns, width);
        EXPECT_EQ(values, expected) << "width " << width << ", " << columns << " columns, kind " << kind;
      }
    }
  }
  std::vector<float> withNan = {1, 2, std::numeric_limits<float>::quiet_NaN(), 4, 5, 6, 7, 8, 9};
  medianFilterRows(withNan, 1, 9, 7);
  EXPECT_EQ(withNan.back(), 7.0f) << "a row holding NaN is filtered as before";
}

TEST(CompressionRatio, IsHighForRepetitionAndLowForVariedText) {
  QString repeated;
  for (int i = 0; i < 40; ++i) repeated += QStringLiteral(" the same words again");
  EXPECT_GT(compressionRatio(repeated), 2.4f);
  EXPECT_LT(compressionRatio(QStringLiteral(" A short and varied sentence.")), 2.4f);
  EXPECT_EQ(compressionRatio(QString()), 0.0f);
}

}  // namespace
}  // namespace brevio::whisper
