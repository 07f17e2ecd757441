#include "app/AppWiring.h"

#include "app/SelfName.h"
#include "library/NoteAttachments.h"
#include "meeting/MeetingPipeline.h"
#include "platform/Analytics.h"
#include "platform/RunActivity.h"
#include "recording/RecordingSession.h"
#include "speech/speakers/SpeakerRename.h"
#include "speech/whisper/WhisperEngine.h"
#include "vault/VaultStore.h"

namespace brevio {

void wireApplicationHooks() {
  MeetingPipeline::setSelfNameHook([] { return selfDisplayName().value_or(QString()); });
  VaultStore::setSpeakerRenamer(&renameSpeakerInText);
  VaultStore::setAttachmentsFolderLocator(&noteAttachmentsFolder);

  whisperEngineHooks().track = [](const QString& event, const QString& label) { Analytics::track(event, label); };

  RecordingSession::setRunActivityHook([](bool recording) {
    if (recording)
      activeRunActivities().insert(RunActivity::Recording);
    else
      activeRunActivities().remove(RunActivity::Recording);
  });
}

}  // namespace brevio
