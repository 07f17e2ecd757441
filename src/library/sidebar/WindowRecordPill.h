#pragma once

#include "ui/GlassPillButton.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace brevio {

class BrevioModel;
class ClockTimer;

// The sidebar's record button: "Start recording" while idle; while
// recording a red dot (orange when paused) and the running time, which
// turns into "Stop recording" under the pointer or before the recording has
// a start. Every press runs the action.
class WindowRecordPill : public GlassPillButton {
  Q_OBJECT

 public:
  WindowRecordPill(BrevioModel& model, std::function<void()> action, QWidget* parent = nullptr);
  ~WindowRecordPill() override;

  // What the pill reads now: "Start recording", "Stop recording" or the time.
  QString caption() const;
  bool isRecording() const;
  QColor dotColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void modelChanged();

  QPointer<BrevioModel> m_model;
  std::function<void()> m_action;
  bool m_hover = false;
  std::unique_ptr<ClockTimer> m_tick;
};

}  // namespace brevio
