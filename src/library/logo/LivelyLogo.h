#pragma once

#include "library/logo/LogoMark.h"
#include "platform/core/Cancellation.h"
#include "ui/Animation.h"

#include <QPoint>
#include <QSizeF>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace brevio {

// The living logo mark. Left alone it blinks, glances aside and follows the
// pointer for a few seconds at random beats (a pause drawn from `tempo`
// before each); it can blink when the pointer enters it and reacts to a
// click. Its caller can hold its eyes on a `gaze` (in the mark's design
// units) and ask for a blink by changing the `blinks` counter. Under reduced
// motion it keeps still except for what its caller asks.
class LivelyLogo : public QWidget {
  Q_OBJECT

 public:
  struct Tempo {
    double low = 3;
    double high = 7;
  };

  LivelyLogo(LogoColor color, Tempo tempo, bool blinksOnHover, std::optional<QSizeF> gaze = std::nullopt,
             qint64 blinks = 0, QWidget* parent = nullptr);
  ~LivelyLogo() override;

  // Only changes act: the values the mark was made with do nothing.
  void setGaze(const std::optional<QSizeF>& gaze);
  void setBlinks(qint64 blinks);

  // The eyes drawn now (animations included), and the view state.
  MarkEyes shownEyes() const;
  bool gazeActive() const { return m_gazeActive; }
  bool interacting() const { return m_interacting; }
  bool idleRunning() const { return m_idle.has_value(); }

  // Tests replace where randomness and the pointer come from: `random`
  // answers uniformly in 0…1, `pointer` in global coordinates.
  void setRandomSource(std::function<double()> random);
  void setPointerSource(std::function<QPoint()> pointer);

  // The eye movements; each ends early when its token is cancelled.
  QCoro::Task<void> blink(CancellationToken token = {});
  QCoro::Task<void> followPointer(double lowSeconds, double highSeconds, CancellationToken token = {});
  QCoro::Task<void> glance(CancellationToken token = {});
  QCoro::Task<void> reactToTap();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QCoro::Task<void> idleLoop(CancellationToken token);
  double draw(double low, double high);
  bool motionReduced() const;
  void moveEyes(double dx, double dy, const Curve& curve);
  void stopIdle();

  LogoColor m_color;
  Tempo m_tempo;
  bool m_blinksOnHover;
  std::optional<QSizeF> m_gaze;
  qint64 m_blinks;

  bool m_gazeActive = false;
  bool m_interacting = false;
  AnimatedValue m_eyeOpen{1};
  AnimatedValue m_eyeOffset{0};
  AnimatedValue m_eyeOffsetY{0};
  FrameTicker m_ticker;
  std::optional<CancellationSource> m_idle;
  std::function<double()> m_random;
  std::function<QPoint()> m_pointer;
};

}  // namespace brevio
