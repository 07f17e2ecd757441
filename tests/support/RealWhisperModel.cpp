#include "support/RealWhisperModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

namespace brevio::test {

namespace {

// The folder `variable` names, when it holds a whole checkpoint; else a
// failure of the calling test saying how to fetch it.
QString publishedFolder(const char* variable, const char* model, const char* script, const QStringList& files) {
  const std::string howToFetch = std::string("run ./scripts/test, which fetches them from the model hub (one pinned "
                                             "revision, each file checked by its hash, see scripts/") +
                                 script + ") and exports " + variable;
  const QString folder = qEnvironmentVariable(variable);
  if (folder.isEmpty()) {
    ADD_FAILURE() << "The published " << model << " weights are not here: " << howToFetch << ".";
    return {};
  }
  for (const QString& file : files) {
    if (!QFileInfo(QDir(folder).filePath(file)).isFile()) {
      ADD_FAILURE() << "The published " << model << " weights in " << folder.toStdString() << " lack "
                    << file.toStdString() << ": " << howToFetch << ".";
      return {};
    }
  }
  return folder;
}

QString whisperFolder(const char* variable, const char* model) {
  return publishedFolder(variable, model, "real-whisper-weights", whisperCheckpointFiles());
}

}  // namespace

QString realWhisperBaseFolder() { return whisperFolder("BREVIO_REAL_WHISPER_BASE", "Whisper base"); }

QString realWhisperLargeFolder() { return whisperFolder("BREVIO_REAL_WHISPER_LARGE", "Whisper large-v3-turbo"); }

QString realParakeetFolder() {
  return publishedFolder("BREVIO_REAL_PARAKEET", "Parakeet TDT 0.6B v3", "real-parakeet-weights", parakeetLibraryFiles());
}

QStringList parakeetLibraryFiles() {
  return {QStringLiteral("config.json"), QStringLiteral("processor_config.json"), QStringLiteral("tokenizer.json"),
          QStringLiteral("model.safetensors")};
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
