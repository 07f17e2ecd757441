#include "app/AppWiring.h"

#include "app/SelfName.h"
#include "library/NoteAttachments.h"
#include "meeting/MeetingPipeline.h"
#include "platform/RunActivity.h"
#include "recording/PreRollCapture.h"
#include "recording/RecordingSession.h"
#include "speech/speakers/SpeakerRename.h"
#include "speech/whisper/MixedCaptureProcessor.h"
#include "speech/whisper/WhisperEngine.h"
#include "vault/VaultStore.h"

namespace brevio {

void wireApplicationHooks() {
  MeetingPipeline::setSelfNameHook([] { return selfDisplayName().value_or(QString()); });
  VaultStore::setSpeakerRenamer(&renameSpeakerInText);
  VaultStore::setAttachmentsFolderLocator(&noteAttachmentsFolder);

  WhisperEngineHooks& engine = whisperEngineHooks();
  engine.makeProcessor = &MixedCaptureProcessor::make;
  engine.abandonedAudioEngines = &MixedCaptureProcessor::abandonedAudioEngines;
  engine.discardPreRoll = [] { PreRollCapture::shared().discard(); };
  engine.waitForPreRollDevice = [] { return PreRollCapture::shared().waitForEngineRelease(); };

  RecordingSession::setRunActivityHook([](bool recording) {
    if (recording)
      activeRunActivities().insert(RunActivity::Recording);
    else
      activeRunActivities().remove(RunActivity::Recording);
  });
}

}  // namespace brevio
