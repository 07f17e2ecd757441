#include "platform/speech/engine/ModelAdmission.h"

namespace brevio::engine {

long long modelLoadBytes(long long fileBytes) { return fileBytes + kDecodeWorkingBytes; }

ModelAdmission admitModel(long long needed, const MemoryReading& reading) {
  ModelAdmission admission;
  admission.needed = needed;
  admission.room = memoryRoom(reading);
  admission.admitted = !admission.room || *admission.room >= needed;
  return admission;
}

QString memoryShortSentence(const QString& model, const ModelAdmission& refused, const QString& what) {
  return QStringLiteral("%1 needs about %2 of free memory and only %3 is free, so %4. "
                        "Close other programs to free memory.")
      .arg(model, gigabytesText(refused.needed), gigabytesText(refused.room.value_or(0)), what);
}

}  // namespace brevio::engine
