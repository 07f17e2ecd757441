#pragma once

#include "panel/BrevioModel.h"
#include "ui/ButtonStyles.h"

#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <functional>

namespace brevio {

class DeleteAction;

// "Pause" or "Resume" after the model's pause state; calls onTogglePause.
class MeetingPauseButton : public StyledButton {
  Q_OBJECT

 public:
  explicit MeetingPauseButton(BrevioModel& model, QWidget* parent = nullptr);
  QString text() const { return label().text; }

 private:
  void applyLabel();

  BrevioModel& m_model;
};

// "Stop": the same onToggleRecording that starts a recording; the controller
// tells the two apart by the model's mode.
class MeetingStopButton : public StyledButton {
  Q_OBJECT

 public:
  explicit MeetingStopButton(BrevioModel& model, QWidget* parent = nullptr);
};

// What the discard control shares with the panel that shrinks into it.
struct PanelBinning {
  std::function<bool()> isBinning;
  // Starts the shrink, animated.
  std::function<void()> startBinning;
  std::function<QSizeF()> panelSize;
  std::function<void(QPointF)> setBinPoint;
  // The widget whose coordinates the bin point is measured in.
  std::function<QWidget*()> panel;
};

// The trash button that throws the running recording away. It acts on its
// first press; the undo is offered by the bin pill, which the panel places
// from the frame this control records in the model.
class DiscardControl : public QWidget {
  Q_OBJECT

 public:
  DiscardControl(BrevioModel& model, PanelBinning binning, QWidget* parent = nullptr);

  DeleteAction* deleteAction() const { return m_delete; }
  void discard();
  // Hands the control's frame to the panel's shrink and to the model.
  void reportFrame();
  // The trash lid follows the panel's binning.
  void refreshLid();

 protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  BrevioModel& m_model;
  PanelBinning m_binning;
  DeleteAction* m_delete;
};

}  // namespace brevio
