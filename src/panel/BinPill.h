#pragma once

#include "panel/BrevioModel.h"
#include "platform/core/Clock.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace brevio {

class StyledButton;

// Whole seconds left of an undo window at `now`: the remaining time clamped
// to the window, any fraction of a second counting as a full one.
int undoSecondsLeft(const DiscardCountdown& countdown, Milliseconds now);

// The figure inside the undo button. It keeps the last countdown it saw: when
// the controller clears the countdown, the figure stays where it was (at
// least 1) for as long as the pill remains on screen.
class UndoSeconds {
 public:
  void follow(const std::optional<DiscardCountdown>& countdown, Milliseconds now);
  // The figure at `now`; absent when no countdown was ever seen.
  std::optional<int> figure(Milliseconds now) const;
  // The figure of the full window, which the button keeps room for.
  std::optional<int> widestFigure() const;

 private:
  std::optional<DiscardCountdown> m_countdown;
  std::optional<DiscardCountdown> m_last;
  std::optional<int> m_frozenAt;
};

// Takes the place of the pill or the open panel while a discarded recording
// can still be restored: "Discarding" and an "Undo" button that counts down
// the seconds left. Reports its width so the window can fit it.
class BinPill : public QWidget {
  Q_OBJECT

 public:
  BinPill(BrevioModel& model, bool attached, std::function<void(double)> onWidth, QWidget* parent = nullptr);
  ~BinPill() override;

  StyledButton* undoButton() const { return m_undo; }
  std::optional<int> shownFigure() const;
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;

 private:
  void modelChanged();
  void reportWidth();
  QSizeF undoLabelSize() const;

  BrevioModel& m_model;
  bool m_attached;
  std::function<void(double)> m_onWidth;
  UndoSeconds m_seconds;
  StyledButton* m_undo;
  std::unique_ptr<ClockTimer> m_ticks;
  double m_reported = -1;
};

}  // namespace brevio
