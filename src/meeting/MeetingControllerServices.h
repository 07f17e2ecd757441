#pragma once

#include "platform/Recognizer.h"
#include "recording/MeetingEngine.h"
#include "ui/AttributedLine.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace brevio {

class MeetingRecovery;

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
  std::function<QCoro::Task<AttributedTranscript>(QVector<TranscriptionResult> results, QVector<float> mix,
                                                  QVector<float> mic, std::optional<QVector<float>> system,
                                                  bool imported)>
      attribute;
  // Encodes the meeting's mix into the recordings folder; the file or none.
  // Runs off the main thread.
  std::function<std::optional<QString>(QVector<float> mix, QString stem)> storeRecording;
  // The library window: shown with no note selected, or ordered out.
  std::function<void()> showLibrary;
  std::function<void()> hideLibrary;
  // The first-run onboarding overlay is on screen; starts are ignored then.
  std::function<bool()> onboardingOverlayShown;
  // Marks the welcome note's "record a call" step done.
  std::function<void()> markRecordedCall;

  static MeetingControllerServices systemServices();
};

}  // namespace brevio
