// What the speech engines read of the user defaults before they load a model:
// the threads and the precision the shared floor is then handed.
#include "platform/core/UserDefaults.h"
#include "platform/speech/InferenceSettings.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace brevio {
namespace {

class InferenceSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { UserDefaults::overrideStandard(&m_defaults); }
  void TearDown() override { UserDefaults::overrideStandard(nullptr); }

  UserDefaults m_defaults{QDir(test::makeTempFolder(QStringLiteral("inference-defaults"))).filePath(QStringLiteral("d.json"))};
};

TEST_F(InferenceSettingsTest, NothingStoredRunsOnEveryCoreAtTheAutomaticPrecision) {
  const InferenceSettings settings = storedInferenceSettings();
  EXPECT_EQ(settings.threads, std::max(1, QThread::idealThreadCount()));
  EXPECT_EQ(settings.precision, engine::MatrixPrecision::automatic);
}

TEST_F(InferenceSettingsTest, StoredThreadCountIsTakenWithinItsBounds) {
  const int cores = std::max(1, QThread::idealThreadCount());
  const std::vector<std::pair<qint64, int>> cases{{3, 3}, {1, 1}, {256, 256}, {100000, 256}, {0, cores}, {-4, cores}};
  for (const auto& [stored, threads] : cases) {
    m_defaults.set(QStringLiteral("whisperThreadCount"), stored);
    EXPECT_EQ(storedInferenceSettings().threads, threads) << stored;
  }
}

TEST_F(InferenceSettingsTest, StoredPrecisionForcesFp32) {
  m_defaults.set(QStringLiteral("whisperMatrixPrecision"), QStringLiteral("fp32"));
  EXPECT_EQ(storedInferenceSettings().precision, engine::MatrixPrecision::fp32);
  m_defaults.set(QStringLiteral("whisperMatrixPrecision"), QStringLiteral("bf16"));
  EXPECT_EQ(storedInferenceSettings().precision, engine::MatrixPrecision::automatic);
}

}  // namespace
}  // namespace brevio
