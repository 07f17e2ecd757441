#include "app/AppWiring.h"

#include "app/SelfName.h"
#include "library/NoteAttachments.h"
#include "meeting/MeetingPipeline.h"
#include "platform/Analytics.h"
#include "platform/RunActivity.h"
#include "platform/UserDefaults.h"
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
  engine.track = [](const QString& event, const QString& label) { Analytics::track(event, label); };
  // The update feed's address is a setting of the updater ("updateFeedURL").
  Analytics::setUpdateFeedSource([] { return UserDefaults::standard().string(QStringLiteral("updateFeedURL")); });

  RecordingSession::setRunActivityHook([](bool recording) {
    if (recording)
      activeRunActivities().insert(RunActivity::Recording);
    else
      activeRunActivities().remove(RunActivity::Recording);
  });
}

}  // namespace brevio
