#pragma once

#include "ui/Animation.h"

#include "platform/core/Clock.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace brevio {


class InstantTipLayer;

// Tracks the pointer over one control and, while its tip is due, publishes
// the tip's text and the control's bounds to the window's InstantTipLayer.
// With a delay of 0 the tip is due at once; otherwise after the pointer has
// rested on the control for `delay` seconds. Leaving withdraws it at once.
class InstantTipModifier : public QObject {
  Q_OBJECT

 public:
  // The modifier of `control`, created on first use.
  static InstantTipModifier* of(QWidget* control);

  void setText(const QString& text);
  void setDelay(double seconds);
  QString text() const { return m_text; }
  double delay() const { return m_delay; }
  bool isHovering() const { return m_hovering; }
  bool isPending() const { return m_pending != nullptr; }
  // The tip published now: the text while hovering and not empty.
  std::optional<QString> publishedText() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit InstantTipModifier(QWidget* control);
  void pointerActive();
  void pointerEnded();
  void setHovering(bool hovering);
  void publish();

  QWidget* m_control;
  QString m_text;
  double m_delay = 0;
  bool m_hovering = false;
  std::unique_ptr<ClockTimer> m_pending;
  bool m_pendingFinished = false;
};

// Gives `control` an instant tip; the same as InstantTipModifier::of(control)
// with the text and delay set.
InstantTipModifier* instantTip(QWidget* control, const QString& text, double delay = 0.7);

// Draws the tip published by a control inside `root` in an overlay over all
// of it, below the control (or above it when there is no room below) and at
// least 4 pt inside the side edges. Install it once per window root.
class InstantTipLayer : public QWidget {
  Q_OBJECT

 public:
  struct Placement {
    bool below = true;
    QPointF anchor;   // centre of the bubble's edge that faces the control
    QRectF bubble;    // the bubble's rect in the overlay
  };

  static InstantTipLayer* install(QWidget* root);
  static InstantTipLayer* find(const QWidget* widget);

  // The bubble's size for `text`: a one-line capsule below 43 characters, a
  // centred block 240 pt wide (plus padding) from 43 on.
  static QSizeF bubbleSize(const QString& text);
  static bool isBlock(const QString& text);
  static Placement place(QSizeF overlay, const QRectF& control, QSizeF bubble);

  // The tip drawn now, if any.
  std::optional<QString> shownText() const;
  std::optional<Placement> shownPlacement() const;
  QPointer<QWidget> shownControl() const;
  double presentation() const { return m_shown.value(); }  // 0..1 fade and growth

  void publish(QWidget* control, const QString& text);
  void withdraw(QWidget* control);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  explicit InstantTipLayer(QWidget* root);
  struct Published {
    QPointer<QWidget> control;
    QString text;
  };
  std::optional<Published> current() const;
  void refresh();

  QList<Published> m_published;
  struct Measured {
    QString text;
    QSizeF size;
  };
  std::optional<Measured> m_measured;
  std::optional<Published> m_presented;
  AnimatedValue m_shown;
  FrameTicker m_ticker;
};

}  // namespace brevio
