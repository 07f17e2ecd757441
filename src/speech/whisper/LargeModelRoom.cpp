#include "speech/whisper/LargeModelRoom.h"

#include "platform/core/Log.h"
#include "platform/speech/engine/MemoryShortNotice.h"
#include "platform/speech/engine/ModelAdmission.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QDir>
#include <QFileInfo>

namespace brevio {

BREVIO_LOG_CATEGORY(lcLargeModelRoom, "WhisperEngine")

namespace {

QString large() { return QString::fromLatin1(kWhisperLarge); }

}  // namespace

bool roomToLoadLargeWhisper(const std::function<engine::MemoryReading()>& reading) {
  const QFileInfo weights(QDir(whisperModelFolder(large())).filePath(QStringLiteral("model.safetensors")));
  const engine::ModelAdmission admission = engine::admitModel(engine::modelLoadBytes(weights.size()), reading());
  if (admission.admitted) return true;
  const QString sentence = engine::memoryShortSentence(QStringLiteral("Whisper's large model"), admission,
                                                       QStringLiteral("notes are written with the model already loaded"));
  qCWarning(lcLargeModelRoom).noquote() << sentence;
  engine::MemoryShortNotice::shared().refused(large(), sentence);
  return false;
}

void largeWhisperLoaded() { engine::MemoryShortNotice::shared().loaded(large()); }

}  // namespace brevio
