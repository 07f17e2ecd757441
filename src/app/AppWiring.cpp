#include "app/AppWiring.h"

#include "library/NoteAttachments.h"
#include "platform/RunActivity.h"
#include "recording/RecordingSession.h"
#include "speech/speakers/SpeakerRename.h"
#include "vault/VaultStore.h"

namespace brevio {

void wireApplicationHooks() {
  VaultStore::setSpeakerRenamer(&renameSpeakerInText);
  VaultStore::setAttachmentsFolderLocator(&noteAttachmentsFolder);

  RecordingSession::setRunActivityHook([](bool recording) {
    if (recording)
      activeRunActivities().insert(RunActivity::Recording);
    else
      activeRunActivities().remove(RunActivity::Recording);
  });
}

}  // namespace brevio
