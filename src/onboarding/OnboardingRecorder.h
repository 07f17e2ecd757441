#pragma once

#include "panel/BrevioModel.h"
#include "recording/MeetingEngine.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

class WhisperEngine;

// The onboarding's own meeting machinery: a panel model the example meeting
// plays in, apart from the user's own, and a speech engine through which the
// model the first real meetings need is readied (downloaded when missing)
// while onboarding runs. Main thread.
class OnboardingRecorder : public QObject {
  Q_OBJECT

 public:
  explicit OnboardingRecorder(QObject* parent = nullptr);
  ~OnboardingRecorder() override;

  BrevioModel& model() { return m_model; }
  std::optional<double> downloadProgress() const { return m_downloadProgress; }
  bool modelReady() const { return m_modelReady; }
  bool downloadFailed() const { return m_downloadFailed; }
  bool warmedWhisper() const { return m_warmedWhisper; }

  // The engine the next meeting would use, and whether a Whisper model is
  // loaded already; replaceable for tests.
  std::function<MeetingEngine()> meetingEngine;
  std::function<bool()> whisperLoaded;
  std::function<QCoro::Task<void>(std::function<void(double)> progress)> loadWhisper;

  // Readies the speech model; never fails (a failed load is remembered in
  // downloadFailed and not retried).
  QCoro::Task<void> warm();
  void reportProgress(double fraction);

 Q_SIGNALS:
  void changed();

 private:
  void becomeReady();

  BrevioModel m_model;
  std::shared_ptr<WhisperEngine> m_whisper;
  std::optional<double> m_downloadProgress;
  bool m_modelReady = false;
  bool m_downloadFailed = false;
  bool m_warmedWhisper = false;
};

}  // namespace brevio
