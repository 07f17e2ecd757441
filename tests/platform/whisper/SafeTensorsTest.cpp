// A checkpoint's matrices are read in the precision the file publishes.
#include "platform/speech/whisper/SafeTensors.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>


namespace brevio::whisper {

using engine::TensorType;
using engine::WeightMatrix;

namespace {

TEST(SafeTensors, CheckpointsKeepThePrecisionTheyPublish) {
  const std::vector<float> values = {0.0f, 1.0f, -2.5f, 0.33325195f, 7.0f, -0.5f};
  for (bool asHalf : {false, true}) {
    const QString path = QDir(test::makeTempFolder(QStringLiteral("weights"))).filePath(QStringLiteral("m.safetensors"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(encodeSafeTensors({{QStringLiteral("w"), {2, 3}, values}}, asHalf));
    file.close();
    const WeightMatrix read = SafeTensorsFile::open(path).readMatrix(QStringLiteral("w"), {2, 3});
    EXPECT_EQ(read.type, asHalf ? TensorType::F16 : TensorType::F32);
    std::vector<float> widened(values.size());
    read.widen(0, widened.size(), widened.data());
    EXPECT_EQ(widened, values);
  }
}

// One tensor of values that are all halves, one with a single value between
// two halves, each published in f32.
TEST(SafeTensors, AnF32TensorOfHalvesIsHeldAsHalves) {
  const size_t count = 3 * 4096;
  std::vector<float> halves(count), almost(count);
  for (size_t i = 0; i < count; ++i) halves[i] = almost[i] = static_cast<float>(static_cast<int>(i % 61) - 30) / 16.0f;
  almost[count / 2] = 1.0f + 1.0f / 4096;
  const QString path = QDir(test::makeTempFolder(QStringLiteral("weights"))).filePath(QStringLiteral("m.safetensors"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const std::vector<int64_t> shape{3, 4096};
  file.write(encodeSafeTensors({{QStringLiteral("halves"), shape, halves}, {QStringLiteral("almost"), shape, almost}}, false));
  file.close();
  const SafeTensorsFile weights = SafeTensorsFile::open(path);

  const WeightMatrix held = weights.readMatrixAsHalvesWhereExact(QStringLiteral("halves"), shape);
  EXPECT_EQ(held.type, TensorType::F16);
  std::vector<float> widened(count);
  held.widen(0, count, widened.data());
  EXPECT_EQ(widened, halves);

  const WeightMatrix kept = weights.readMatrixAsHalvesWhereExact(QStringLiteral("almost"), shape);
  EXPECT_EQ(kept.type, TensorType::F32);
  kept.widen(0, count, widened.data());
  EXPECT_EQ(widened, almost);
}

}  // namespace
}  // namespace brevio::whisper
