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

}  // namespace
}  // namespace brevio::whisper
