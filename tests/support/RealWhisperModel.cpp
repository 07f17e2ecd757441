#include "support/RealWhisperModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

namespace brevio::test {

namespace {

constexpr const char* kHowToFetch =
    "run ./scripts/test, which fetches them from the model hub (one pinned revision, each file checked "
    "by its hash, see scripts/real-whisper-weights) and exports ";

QString publishedFolder(const char* variable, const char* checkpoint) {
  const QString folder = qEnvironmentVariable(variable);
  if (folder.isEmpty()) {
    ADD_FAILURE() << "The published Whisper " << checkpoint << " weights are not here: " << kHowToFetch << variable
                  << ".";
    return {};
  }
  for (const QString& file : whisperCheckpointFiles()) {
    if (!QFileInfo(QDir(folder).filePath(file)).isFile()) {
      ADD_FAILURE() << "The published Whisper " << checkpoint << " weights in " << folder.toStdString() << " lack "
                    << file.toStdString() << ": " << kHowToFetch << variable << ".";
      return {};
    }
  }
  return folder;
}

}  // namespace

QString realWhisperBaseFolder() { return publishedFolder("BREVIO_REAL_WHISPER_BASE", "base"); }

QString realWhisperLargeFolder() { return publishedFolder("BREVIO_REAL_WHISPER_LARGE", "large-v3-turbo"); }

QStringList whisperCheckpointFiles() {
  return {QStringLiteral("config.json"), QStringLiteral("generation_config.json"), QStringLiteral("tokenizer.json"),
          QStringLiteral("model.safetensors")};
}

bool linkWhisperCheckpoint(const QString& published, const QString& folder) {
  for (const QString& file : whisperCheckpointFiles())
    if (!QFile::link(QDir(published).filePath(file), QDir(folder).filePath(file))) return false;
  return true;
}

}  // namespace brevio::test
