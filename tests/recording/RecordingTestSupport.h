#pragma once

#include "platform/core/UserDefaults.h"

#include "support/TestSupport.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace brevio::test {

// Gives each test its own data folder and user defaults, so the recovery and
// recordings folders start empty and the once-per-folder passes run again.
class FreshDataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previousData = qgetenv("XDG_DATA_HOME");
    m_root = makeTempFolder(QStringLiteral("data"));
    qputenv("XDG_DATA_HOME", m_root.toLocal8Bit());
    m_defaults = std::make_unique<UserDefaults>(m_root + QStringLiteral("/defaults.json"));
    UserDefaults::overrideStandard(m_defaults.get());
  }

  void TearDown() override {
    UserDefaults::overrideStandard(nullptr);
    qputenv("XDG_DATA_HOME", m_previousData);
  }

  QString dataFolder() const { return m_root + QStringLiteral("/Brevio"); }
  UserDefaults& defaults() { return *m_defaults; }

 private:
  QByteArray m_previousData;
  QString m_root;
  std::unique_ptr<UserDefaults> m_defaults;
};

inline void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray readBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// A ramp that is easy to recognise after a round trip through 16 bits.
inline std::vector<float> ramp(size_t count, float start = 0.0f) {
  std::vector<float> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = std::fmod(start + float(i) * 0.001f, 1.0f) - 0.5f;
  return samples;
}

inline QString tool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

}  // namespace brevio::test
