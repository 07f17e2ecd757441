#include "app/AppWiring.h"

#include "platform/RunActivity.h"
#include "recording/RecordingSession.h"

namespace brevio {

void wireApplicationHooks() {
  RecordingSession::setRunActivityHook([](bool recording) {
    if (recording)
      activeRunActivities().insert(RunActivity::Recording);
    else
      activeRunActivities().remove(RunActivity::Recording);
  });
}

}  // namespace brevio
