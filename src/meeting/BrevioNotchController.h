#pragma once

#include "meeting/MeetingMonitor.h"

#include <QObject>

#include <qcoro/qcorotask.h>

namespace brevio {

class BrevioModel;

// The meeting controller: starts, pauses and stops meetings and wires the
// panel, the engines and the agent bridge to the shared model.
class BrevioNotchController : public QObject {
  Q_OBJECT

 public:
  explicit BrevioNotchController(BrevioModel& model, QObject* parent = nullptr);

  BrevioModel& model() const { return m_model; }
  MeetingMonitor& meetingMonitor() { return m_meetingMonitor; }

  // A recording runs, a call is detected, or dictation is running.
  bool isBusy() const;

  void start();
  void showMirror();
  QCoro::Task<void> prepareLiveEngine();
  QCoro::Task<void> adoptLargeModel();
  void drainImports();

  bool isStarted() const { return m_started; }

 private:
  BrevioModel& m_model;
  MeetingMonitor m_meetingMonitor;
  bool m_started = false;
};

}  // namespace brevio
