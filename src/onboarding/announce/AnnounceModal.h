#pragma once

#include "onboarding/announce/AppAnnounce.h"
#include "ui/Animation.h"
#include "ui/ConfettiBurst.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace brevio {

class ClockTimer;

// A stage on top of an announcement card: draws inside its rounded clip.
class AnnounceStage : public QWidget {
  Q_OBJECT

 public:
  explicit AnnounceStage(QWidget* parent = nullptr);
  // The card's clip: all corners of `radius`, or only the top ones.
  void setClip(double radius, bool topOnly);
  QPainterPath clipPath() const;

 private:
  double m_radius = 6;
  bool m_topOnly = false;
};

// A picture that fills its stage, cut at the edges to keep its proportions;
// without a picture only the clear area.
class AnnounceImage : public AnnounceStage {
  Q_OBJECT

 public:
  explicit AnnounceImage(const QImage& image, QWidget* parent = nullptr);
  const QImage& image() const { return m_image; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage m_image;
};

// The still picture shipped with the application under `name`, or none.
QImage announceStill(const QString& name);
// The film stage: the poster frame when given; else the moving film (played
// once or looping) unless motion is reduced or there is no such film; else
// the film's still.
AnnounceStage* makeAnnounceFilm(const QString& name, const std::optional<QImage>& frame, bool once,
                                bool reduceMotion, QWidget* parent);

// The rounded, glass-backed card with a rim; its shadow is drawn by the modal
// behind it.
class FloatingModalCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr double cornerRadius = 18;
  explicit FloatingModalCard(QWidget* parent = nullptr);
  QVBoxLayout* column() const { return m_column; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* m_column;
};

// The standard announcement: a stage on top, a centred title and message,
// and a row of buttons. Compact cards are 500 pt wide with a 320-pt stage,
// or 220 pt when the window is too short for that; large ones 760 x 540.
class AnnounceCard : public QWidget {
  Q_OBJECT

 public:
  using StageFactory = std::function<QWidget*(std::optional<int> height, QWidget* parent)>;
  using ButtonsFactory = std::function<QWidget*(QWidget* parent)>;

  static constexpr int compactWidth = 500;
  static constexpr int tallStage = 320;
  static constexpr int shortStage = 220;

  AnnounceCard(bool large, const QString& title, const std::optional<QString>& message, const StageFactory& stage,
               const ButtonsFactory& buttons, QWidget* parent = nullptr);

  bool large() const { return m_large; }
  QWidget* stage() const { return m_stage; }
  QLabel* titleLabel() const { return m_title; }
  QLabel* messageLabel() const { return m_message; }
  void setMessage(const QString& message);
  FloatingModalCard* floatingCard() const { return m_card; }
  int stageHeight() const;
  // Fits the card to the room the modal leaves it: the tall stage when it
  // fits, else the short one.
  void fitTo(QSize room);
  void applyAppearance();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int naturalHeight() const;

  bool m_large;
  FloatingModalCard* m_card;
  QWidget* m_stage = nullptr;
  QLabel* m_title;
  QLabel* m_message = nullptr;
};

// Puts a card over a dimmed backdrop filling its host, brings it in (fade,
// a 28-pt rise and a slight growth), throws confetti when asked, and offers
// its animated exit to whoever must close it.
class AnnounceModal : public QWidget {
  Q_OBJECT

 public:
  static constexpr quint64 confettiSeed = 0x3f1a7d29e4cULL;
  static constexpr int confettiCount = 460;

  AnnounceModal(std::function<bool()> celebrate, std::function<void(AnnounceExit)> registerExit, QWidget* card,
                QWidget* parent);
  ~AnnounceModal() override;

  QWidget* card() const { return m_card; }
  // Plays the exit once, then runs `completion`; a second call does nothing.
  void exit(std::function<void()> completion);

  // What an observer sees now.
  bool presented() const { return m_presented; }
  bool closing() const { return m_closing; }
  bool confettiShowing() const { return m_confetti != nullptr; }
  double backdropOpacity() const { return m_dim.value(); }
  double cardOpacity() const;
  double cardScale() const;
  double cardDrop() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void appear();
  void placeCard();
  void showConfetti(bool on);
  bool stepAnimation();
  void refreshCardSnapshot();

  std::function<bool()> m_celebrate;
  std::function<void(AnnounceExit)> m_registerExit;
  QWidget* m_card;
  QPointer<ConfettiBurst> m_confetti;
  bool m_appeared = false;
  bool m_presented = false;
  bool m_closing = false;
  AnimatedValue m_dim;
  AnimatedValue m_rest;  // 0 below and small, 1 at rest
  AnimatedValue m_fade;
  QPixmap m_snapshot;
  std::unique_ptr<ClockTimer> m_confettiOn;
  std::unique_ptr<ClockTimer> m_confettiOff;
  std::unique_ptr<ClockTimer> m_exitDone;
  FrameTicker m_ticker;
};

}  // namespace brevio
