#pragma once

#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/ScriptedParakeetBackend.h"
#include "speech/parakeet/ParakeetModelStore.h"
#include "speech/whisper/SpeechTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace brevio::test {

inline void writeBytes(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(data);
}

// Small stand-ins for the release's files: each pinned path with content of
// its own, so sizes and digests differ from file to file.
inline QHash<QString, QByteArray> releaseFiles() {
  QHash<QString, QByteArray> files;
  int index = 0;
  for (const auto& [path, kind] : ParakeetModelStore::pinnedFiles()) {
    Q_UNUSED(kind);
    files.insert(path, QByteArray("parakeet file ") + QByteArray::number(index) + QByteArray(index * 3 + 1, 'x'));
    ++index;
  }
  return files;
}

inline ParakeetModelStore::PinTable pinsFor(const QHash<QString, QByteArray>& files) {
  const QString folder = makeTempFolder(QStringLiteral("pins"));
  ParakeetModelStore::PinTable table;
  for (const auto& [path, kind] : ParakeetModelStore::pinnedFiles()) {
    const QString file = QDir(folder).filePath(QStringLiteral("f"));
    writeBytes(file, files.value(path));
    table.insert(path, {files.value(path).size(), ParakeetModelStore::digest(file, kind)});
  }
  return table;
}

inline void writeRelease(const QString& folder, const QHash<QString, QByteArray>& files) {
  for (auto it = files.cbegin(); it != files.cend(); ++it) writeBytes(QDir(folder).filePath(it.key()), it.value());
}

// A Parakeet store over the test's data folder with the stand-in release
// pinned, no shipped copy, and the scripted backend registered.
class ParakeetFixture : public testing::Test {
 protected:
  void SetUp() override {
    QDir(ParakeetModelStore::downloadRoot()).removeRecursively();
    files = releaseFiles();
    ParakeetModelStore::setPins(pinsFor(files));
    ParakeetModelStore::setAppBundleFolderForTesting(std::nullopt);
    ParakeetModelStore::setBundleRejected(false);
    setParakeetBackend(&backend);
    UserDefaults::standard().remove(QStringLiteral("dictationEngine"));
    UserDefaults::standard().remove(QStringLiteral("dictationEnginePinned"));
  }
  void TearDown() override {
    pump();
    setParakeetBackend(nullptr);
    ParakeetModelStore::setPins({});
    ParakeetModelStore::setBundleRejected(false);
    QDir(ParakeetModelStore::downloadRoot()).removeRecursively();
  }

  void installDownloaded() {
    writeRelease(ParakeetModelStore::downloadedFolder(), files);
    ParakeetModelStore::writeMarker();
  }

  void settle(Milliseconds by = Milliseconds(500)) { advance(clock.clock, by); }

  ScopedVirtualClock clock;
  ScriptedParakeetBackend backend;
  QHash<QString, QByteArray> files;
};

}  // namespace brevio::test
