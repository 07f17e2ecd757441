// How the fp32 paths hold a model's weights: the encoder's matrices as
// halves, so that the loaded model takes about half its file; and its
// words the same at every size of the worker pool.
#include "platform/parakeet/TinyParakeetModel.h"
#include "platform/speech/engine/InferenceThreads.h"
#include "platform/speech/parakeet/ParakeetModel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <optional>

namespace brevio::parakeet {
namespace {

// This process's anonymous resident memory, in bytes.
qint64 anonymousResidentBytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("RssAnon:")) return line.mid(8).trimmed().split(' ').first().toLongLong() * 1024;
  return -1;
}

// A model whose encoder layers are nearly all of its file, as the published
// one's are (96 %): six layers 512 wide, 150 MB of f32. Its table of
// positions is short, so that the encoder's table of their projections (as
// large as a fifth of so narrow a model) stays small beside the weights.
QString wideModel() {
  const QString file = QDir(brevio::test::makeTempFolder(QStringLiteral("wide-parakeet"))).filePath(QStringLiteral("wide.nemo"));
  test::writeTinyParakeet(file, 2,
                          {QStringLiteral("--shape"), QStringLiteral("wide"), QStringLiteral("--layers"), QStringLiteral("6"),
                           QStringLiteral("--edit"), QStringLiteral("pos_emb_max_len=100")});
  return file;
}

TEST(WeightLoader, OnFp32TheLoadedModelHoldsAboutHalfItsFile) {
  const QString file = wideModel();
  const qint64 fileBytes = QFileInfo(file).size();
  const qint64 before = anonymousResidentBytes();
  ASSERT_GT(before, 0);
  const auto model = ParakeetModel::load(file, engine::fp32MatrixPath());
  const qint64 held = anonymousResidentBytes() - before;
  std::cout << "file " << fileBytes / (1 << 20) << " MB, held " << held / (1 << 20) << " MB" << std::endl;
  // Halves of the encoder's matrices are 48 % of the file; the rest of the
  // weights, the pool's threads and the table of projected positions add a
  // little. Held in f32 the model took all of its file.
  EXPECT_LT(held, fileBytes * 2 / 3);
  EXPECT_GT(held, fileBytes * 4 / 10);
  const std::vector<float> samples = test::speechLikeSignal(3.0);
  EXPECT_FALSE(model->transcribe(samples.data(), samples.size()).empty()) << "the model should hear the signal";
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The encoder's output, and so the words, are the same bits whatever the
// threads a user gives the engine: how the products are cut into tiles does
// not change a sum. Twenty seconds make products of many rows, cut into
// several blocks of rows and columns.
TEST(WeightLoader, OnFp32TheEncoderGivesTheSameBitsOnEveryThreadCount) {
  const QString file = wideModel();
  const auto model = ParakeetModel::load(file, engine::fp32MatrixPath());
  const std::vector<float> samples = test::speechLikeSignal(20.0);
  const MelFeatures mel = model->features(samples.data(), samples.size());
  std::optional<std::vector<float>> first;
  std::vector<DecodedToken> firstTokens;
  for (const int threads : {1, 3, 8, 15}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    engine::applyInferenceThreads(threads);
    const std::optional<std::vector<float>> encoded = model->encode(mel);
    ASSERT_TRUE(encoded.has_value());
    const std::vector<DecodedToken> tokens = model->transcribe(samples.data(), samples.size());
    if (!first) {
      first = encoded;
      firstTokens = tokens;
      continue;
    }
    EXPECT_TRUE(sameBits(*encoded, *first));
    EXPECT_EQ(tokens, firstTokens);
  }
  engine::applyInferenceThreads(engine::inferenceThreadCount(0));
}

}  // namespace
}  // namespace brevio::parakeet
