#pragma once

#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/ScriptedParakeetBackend.h"
#include "speech/parakeet/ParakeetModelStore.h"
#include "speech/whisper/SpeechTestSupport.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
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

// The pinned archive's name, as the built-in pins and the hub name it.
inline const QString kArchiveName = QStringLiteral("parakeet-tdt-0.6b-v3.nemo");
inline constexpr char kTestRevision[] = "feedfacefeedfacefeedfacefeedfacefeedface";

// A small stand-in for the release: the pinned archive with content of its own.
inline QHash<QString, QByteArray> releaseFiles() {
  return {{kArchiveName, QByteArray("parakeet archive stand-in ") + QByteArray(300, 'x')}};
}

inline ParakeetModelStore::Pins pinsFor(const QHash<QString, QByteArray>& files) {
  ParakeetModelStore::Pins pinned{QString::fromLatin1(kTestRevision), {}};
  for (auto it = files.cbegin(); it != files.cend(); ++it)
    pinned.files.insert(it.key(), {it.value().size(),
                                   {ParakeetModelStore::Digest::Kind::sha256,
                                    QString::fromLatin1(QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256).toHex())}});
  return pinned;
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
    ParakeetModelStore::setPinsForTesting(pinsFor(files));
    ParakeetModelStore::setAppBundleFolderForTesting(std::nullopt);
    ParakeetModelStore::setBundleRejected(false);
    setParakeetBackend(&backend);
    UserDefaults::standard().remove(QStringLiteral("dictationEngine"));
    UserDefaults::standard().remove(QStringLiteral("dictationEnginePinned"));
  }
  void TearDown() override {
    pump();
    setParakeetBackend(nullptr);
    ParakeetModelStore::setLayoutsForTesting({ParakeetModelStore::builtInPins(), ParakeetModelStore::builtInLibraryPins()});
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
