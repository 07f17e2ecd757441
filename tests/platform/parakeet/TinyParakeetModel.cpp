#include "platform/parakeet/TinyParakeetModel.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace brevio::parakeet::test {

QByteArray runTinyModelScript(const QStringList& arguments) {
  QProcess script;
  script.start(QStringLiteral(BREVIO_REFERENCE_PYTHON), QStringList{QStringLiteral(BREVIO_PARAKEET_TINY_MODEL)} + arguments);
  EXPECT_TRUE(script.waitForFinished(240000));
  EXPECT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
  return script.readAllStandardOutput();
}

void writeTinyParakeet(const QString& path, int seed, const QStringList& extra) {
  runTinyModelScript(QStringList{QStringLiteral("write"), path, QStringLiteral("--seed"), QString::number(seed)} + extra);
  ASSERT_TRUE(QFileInfo::exists(path));
}

std::vector<float> speechLikeSignal(double seconds) {
  constexpr int kRate = 16000;
  std::vector<float> samples(static_cast<size_t>(seconds * kRate));
  uint32_t state = 2024;
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    state = state * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.03;
    const double chirp = 0.3 * std::sin(2 * std::numbers::pi * (200 * t + 150 * t * t));
    const double tone = 0.2 * std::sin(2 * std::numbers::pi * 440 * t) * (std::fmod(t, 1.0) < 0.6 ? 1.0 : 0.0);
    samples[i] = static_cast<float>(chirp + tone + noise);
  }
  return samples;
}

QJsonObject referenceOf(const QString& model, const std::vector<float>& samples, int jointFrame, EncoderWeights encoder) {
  const QString audio = QDir(brevio::test::makeTempFolder(QStringLiteral("parakeet-audio"))).filePath(QStringLiteral("audio.f32"));
  QFile file(audio);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(samples.size() * sizeof(float)));
  file.close();
  QStringList arguments{QStringLiteral("reference"), model, audio, QStringLiteral("--joint-frame"), QString::number(jointFrame)};
  if (encoder == EncoderWeights::inHalves) arguments << QStringLiteral("--encoder-in-halves");
  const QByteArray json = runTinyModelScript(arguments);
  return QJsonDocument::fromJson(json).object();
}

std::vector<float> flattened(const QJsonValue& value) {
  std::vector<float> out;
  if (!value.isArray()) {
    out.push_back(static_cast<float>(value.toDouble()));
    return out;
  }
  for (const QJsonValue& item : value.toArray()) {
    const std::vector<float> inner = flattened(item);
    out.insert(out.end(), inner.begin(), inner.end());
  }
  return out;
}

}  // namespace brevio::parakeet::test
