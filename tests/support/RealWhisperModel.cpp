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
    "by its hash, see scripts/real-whisper-weights) and exports BREVIO_REAL_WHISPER_BASE";

}  // namespace

QString realWhisperBaseFolder() {
  const QString folder = qEnvironmentVariable("BREVIO_REAL_WHISPER_BASE");
  if (folder.isEmpty()) {
    ADD_FAILURE() << "The published Whisper base weights are not here: " << kHowToFetch << ".";
    return {};
  }
  for (const QString& file : whisperCheckpointFiles()) {
    if (!QFileInfo(QDir(folder).filePath(file)).isFile()) {
      ADD_FAILURE() << "The published Whisper base weights in " << folder.toStdString() << " lack "
                    << file.toStdString() << ": " << kHowToFetch << ".";
      return {};
    }
  }
  return folder;
}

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
