#include "platform/speech/InferenceSettings.h"

#include "platform/core/UserDefaults.h"
#include "platform/speech/engine/InferenceThreads.h"

namespace brevio {

InferenceSettings storedInferenceSettings() {
  const UserDefaults& defaults = UserDefaults::standard();
  InferenceSettings settings;
  settings.threads = engine::inferenceThreadCount(defaults.integer(QStringLiteral("whisperThreadCount")));
  settings.precision =
      engine::parseMatrixPrecision(defaults.string(QStringLiteral("whisperMatrixPrecision")).value_or(QString()));
  return settings;
}

}  // namespace brevio
