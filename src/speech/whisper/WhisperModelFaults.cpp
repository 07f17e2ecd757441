#include "speech/whisper/WhisperModelFaults.h"

#include "platform/core/JsonSyntaxCheck.h"
#include "platform/speech/whisper/SafeTensors.h"
#include "platform/speech/whisper/WhisperConfig.h"
#include "platform/speech/whisper/WhisperModel.h"
#include "platform/speech/whisper/WhisperRecognizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace brevio {

namespace {

enum class FileState { whole, missing, unreadable, damaged, disagreesWithWeights };

// Judged as it streams from the file: a tokenizer of tens of megabytes is
// never held, let alone parsed into a document, to be found whole.
FileState readJsonFile(const QString& path, qint64 cap) {
  const QFileInfo info(path);
  if (!info.exists()) return FileState::missing;
  QFile file(path);
  if (!info.isFile() || !file.open(QIODevice::ReadOnly)) return FileState::unreadable;
  if (file.size() > cap) return FileState::damaged;
  return isWholeJsonObject(file) ? FileState::whole : FileState::damaged;
}

struct Check {
  WhisperModelFaults faults;
  QStringList damages;
  QStringList unreadable;

  void note(const QString& name, FileState state, const QString& folder) {
    switch (state) {
      case FileState::whole: return;
      case FileState::missing:
        faults.damaged << name;
        damages << QStringLiteral("%1 is missing").arg(name);
        return;
      case FileState::damaged:
        faults.damaged << name;
        damages << (name == QLatin1String(whisper::kWeightsFile) ? QStringLiteral("%1 is cut short or damaged")
                                                                 : QStringLiteral("%1 is not valid JSON"))
                       .arg(name);
        return;
      case FileState::disagreesWithWeights:
        faults.damaged << name;
        damages << QStringLiteral("%1 does not match its %2").arg(name, QLatin1String(whisper::kWeightsFile));
        return;
      case FileState::unreadable: unreadable << QDir(folder).filePath(name); return;
    }
  }
};

// The weights hold every tensor the configuration names, in its shape;
// tensors that lie past the file's end (a cut-short download) are damage.
// Weights whose own tensors make a whole checkpoint of other dimensions are
// the published file: it is the configuration that is wrong.
// Only the header is read: how much memory or address space this moment
// has says nothing of the file.
struct WeightsCheck {
  FileState weights = FileState::whole;
  bool configDisagrees = false;
};

WeightsCheck checkWeights(const QString& path, const std::optional<whisper::WhisperDimensions>& dims) {
  const QFileInfo info(path);
  if (!info.exists()) return {FileState::missing};
  if (!info.isFile() || !info.isReadable() || !QFile(path).open(QIODevice::ReadOnly)) return {FileState::unreadable};
  try {
    const whisper::SafeTensorsFile weights = whisper::SafeTensorsFile::openIndex(path);
    if (!dims || !whisper::WhisperModel::mismatchedTensor(weights, *dims)) return {FileState::whole};
    if (whisper::WhisperModel::dimensionsOfTensors(weights, *dims)) return {FileState::whole, true};
    return {FileState::damaged};
  } catch (const engine::ModelFileAccessError&) {
    return {FileState::unreadable};
  } catch (const std::exception&) {
    return {FileState::damaged};
  }
}

}  // namespace

WhisperModelFaults findWhisperModelFaults(const QString& modelFolder, const QString& tokenizerFolder) {
  const QDir folder(modelFolder);
  Check check;
  const QString configPath = folder.filePath(QLatin1String(whisper::kConfigFile));
  const FileState configState = readJsonFile(configPath, whisper::kMaxConfigBytes);
  check.note(QLatin1String(whisper::kConfigFile), configState, modelFolder);
  check.note(QLatin1String(whisper::kGenerationConfigFile),
             readJsonFile(folder.filePath(QLatin1String(whisper::kGenerationConfigFile)), whisper::kMaxConfigBytes),
             modelFolder);
  check.note(QLatin1String(whisper::kTokenizerFile),
             readJsonFile(folder.filePath(QLatin1String(whisper::kTokenizerFile)), whisper::kMaxTokenizerBytes),
             modelFolder);
  // A configuration the engine does not support cannot say which tensors
  // belong: the weights are then only checked to be whole.
  std::optional<whisper::WhisperDimensions> dims;
  if (configState == FileState::whole) {
    try {
      dims = whisper::parseWhisperDimensions(whisper::readCappedFile(configPath, whisper::kMaxConfigBytes));
    } catch (const std::exception&) {
    }
  }
  const WeightsCheck weights = checkWeights(folder.filePath(QLatin1String(whisper::kWeightsFile)), dims);
  if (weights.configDisagrees) check.note(QLatin1String(whisper::kConfigFile), FileState::disagreesWithWeights, modelFolder);
  check.note(QLatin1String(whisper::kWeightsFile), weights.weights, modelFolder);
  if (!tokenizerFolder.isEmpty()) {
    const QString own = QDir(tokenizerFolder).filePath(QLatin1String(whisper::kTokenizerFile));
    const FileState state = readJsonFile(own, whisper::kMaxTokenizerBytes);
    if (state == FileState::damaged) {
      check.faults.tokenizerDamaged = true;
      check.damages << QStringLiteral("separate tokenizer.json is not valid JSON");
    } else if (state == FileState::unreadable) {
      check.unreadable << own;
    }
  }
  if (!check.damages.isEmpty()) {
    const QString last = check.damages.takeLast();
    check.faults.damage = QStringLiteral("The speech model's ") +
                          (check.damages.isEmpty() ? last : check.damages.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last) +
                          u'.';
  }
  if (!check.unreadable.isEmpty())
    check.faults.unreadable = QStringLiteral("The speech model file %1 cannot be read. Check its permissions.")
                                  .arg(check.unreadable.join(QStringLiteral(", ")));
  return check.faults;
}

QString whisperLoadFailureReason(const WhisperModelFaults& faults, const QString& loadError) {
  if (faults.isDamaged()) return faults.damage + QStringLiteral(" It is being downloaded again.");
  if (!faults.unreadable.isEmpty()) return faults.unreadable + QStringLiteral(" The model's files are kept.");
  // The engine's sentences promise a new download; here none comes.
  QString reason = loadError.trimmed();
  reason.remove(QStringLiteral(" It will be downloaded again."));
  if (!reason.isEmpty() && !reason.endsWith(u'.')) reason += u'.';
  return reason + QStringLiteral(" The model's files are kept, and Tavlin asks the model hub for newer ones when it next starts.");
}

}  // namespace brevio
