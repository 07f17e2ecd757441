#pragma once

#include "platform/core/Cancellation.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace brevio {

class BrevioModel;

// Answers a question typed in the example panel's chat from the canned
// answers: the question and its answer join the model's chat. After twenty
// questions the example says where its limit is.
void askAboutExampleMeeting(const QString& question, BrevioModel& model);

// Plays the example meeting in a panel model as if a stand-up were being
// recorded 31:24 in: the first 23 rows are there, the last three are spoken
// and confirmed one after the other, over and over, while the meter moves.
// The panel's own pause, notes, chat and stop work on the example. Sleeps go
// through the shared clock. Main thread.
class ExampleMeeting : public QObject {
  Q_OBJECT

 public:
  ExampleMeeting(BrevioModel& model, bool reduceMotion, QObject* parent = nullptr);
  ~ExampleMeeting() override;

  // Run by the panel's stop button, as by the step's Continue.
  std::function<void()> onLeave;

  void start();
  void togglePause();
  // Stops playing and lets go of the panel's controls; the model goes back
  // to idle 0.8 s later, once the panel has folded away.
  void leave();
  // Stops at once: the onboarding is closing.
  void stop();

  bool isPlaying() const { return m_playback != nullptr; }
  bool isPaused() const { return m_paused; }

 private:
  void prepareModel();
  void installActions();
  void startLevel();
  static QCoro::Task<void> play(QPointer<ExampleMeeting> self, CancellationToken token);
  static QCoro::Task<void> moveLevel(QPointer<ExampleMeeting> self, CancellationToken token);
  static QCoro::Task<void> tearDown(QPointer<ExampleMeeting> self, CancellationToken token);
  void restorePrefix();

  BrevioModel& m_model;
  bool m_reduceMotion;
  bool m_paused = false;
  std::unique_ptr<CancellationSource> m_playback;
  std::unique_ptr<CancellationSource> m_level;
  std::unique_ptr<CancellationSource> m_teardown;
};

}  // namespace brevio
