#pragma once

#include "brain/BrainFactory.h"
#include "brain/BrainKind.h"
#include "audio/TrackSource.h"
#include "brain/BrainProvider.h"
#include "platform/speech/Recognizer.h"
#include "recording/MeetingEngine.h"
#include "ui/AttributedLine.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QObject>
#include <QUrl>
#include <QVector>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace brevio {

class BrevioController;
class BrevioModel;
class MeetingRecovery;
class MirrorCapture;
class ScreenContextSession;

// The final transcript split into speaker turns, and how many remote voices
// it holds.
struct AttributedTranscript {
  QList<AttributedLine> lines;
  int remoteSpeakers = 0;
};

// What the meeting controller reaches outside its own folder: the devices,
// the stores and the windows that live above it. The application fills in
// the real ones (`systemServices()`); tests replace single entries. An entry
// left empty is skipped.
struct MeetingControllerServices {
  // Microphone access: true when the input can be recorded.
  std::function<QCoro::Task<bool>()> requestMicrophone;
  // The crash insurance of a new recording; none when it cannot start.
  std::function<std::shared_ptr<MeetingRecovery>(const QDateTime& startedAt, const std::optional<QString>& title,
                                                 const QStringList& attendees, MeetingEngine engine)>
      makeRecovery;
  // The audio buffered before the press (microphone, system), 16 kHz mono.
  std::function<std::pair<QVector<float>, QVector<float>>(bool callActive)> takePreRoll;
  // Speaker turns of the final transcript; throws when the speakers cannot
  // be told apart.
  std::function<QCoro::Task<AttributedTranscript>(QVector<TranscriptionResult> results, TrackHandle mix,
                                                  TrackHandle mic, std::optional<TrackHandle> system,
                                                  bool imported)>
      attribute;
  // Encodes the meeting's mix into the recordings folder; the file or none.
  // Runs off the main thread.
  std::function<std::optional<QString>(TrackHandle mix, QString stem)> storeRecording;
  // The library window: shown with no note selected; ordered out (when it
  // exists) with the app's taskbar presence put back as the user chose it;
  // whether it exists, shows and has the keyboard focus.
  std::function<void()> showLibrary;
  std::function<void()> hideLibrary;
  std::function<bool()> libraryIsKeyWindow;
  // The first-run onboarding overlay is on screen; starts are ignored then.
  std::function<bool()> onboardingOverlayShown;
  // The first-run onboarding is done: only then does the calendar watch start.
  std::function<bool()> onboarded;
  // Marks the welcome note's "record a call" step done.
  std::function<void()> markRecordedCall;

  // The language model that writes notes, for the provider the user chose;
  // it may wait on the keyring, never on the interface's thread.
  std::function<QCoro::Task<BuiltBrain>(BrainKind kind)> makeBrain;

  // The panel window the controller shows its pill, card and bin in.
  std::function<std::unique_ptr<BrevioController>(BrevioModel& model)> makePanel;
  // Calls `onClick` when the user clicks outside the application's windows
  // while the watch lives; none when the desktop cannot tell.
  std::function<std::unique_ptr<QObject>(std::function<void()> onClick)> watchOutsideClicks;
  // The camera the mirror shows; empty: the desktop's cameras.
  std::function<std::unique_ptr<MirrorCapture>()> makeMirrorCapture;
  // Opens a web link in the user's browser.
  std::function<void(const QUrl& url)> openURL;
  // The call prompt window: shown on a screen (by name) for a call app, hidden.
  std::function<void(const QString& screen, const std::optional<QString>& appName,
                     const std::optional<QString>& bundleID)>
      showCallPrompt;
  std::function<void()> hideCallPrompt;
  // Keeps the last minutes of audio while a call may turn into a recording
  // (true), or lets them go (false).
  std::function<void(bool wanted)> setPreRollWanted;
  // Asks the user for image files; the chosen paths, none when cancelled.
  std::function<QStringList()> pickImageFiles;
  // Opens the desktop's sound settings; false when there is none to open.
  std::function<bool()> openSoundSettings;
  // The settings window on the model tab (a summary failure that a setting fixes).
  std::function<void()> showModelSettings;
  // Screen context beside each recording; empty: no screen context.
  std::function<std::unique_ptr<ScreenContextSession>(BrevioModel& model)> makeScreenContext;

  static MeetingControllerServices systemServices();
};

}  // namespace brevio
