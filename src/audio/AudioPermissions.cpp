#include "audio/AudioPermissions.h"

#include "platform/UserDefaults.h"

namespace brevio {

void AudioPermissions::resumePendingRequest() {
  UserDefaults& defaults = UserDefaults::standard();
  if (!defaults.boolean(QLatin1String(kPendingMicRequestKey))) return;
  defaults.remove(QLatin1String(kPendingMicRequestKey));
}

}  // namespace brevio
