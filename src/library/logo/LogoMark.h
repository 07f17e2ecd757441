#pragma once

#include "panel/BrevioMark.h"
#include "ui/Animation.h"

#include <QColor>
#include <QWidget>

#include <functional>

namespace brevio {

// A colour that follows the appearance of the widget drawing it.
using LogoColor = std::function<QColor(const QWidget*)>;

// The still logo mark: given eye openness, sideways eye shift and colour,
// fitted into whatever frame it is given.
class LogoMark : public QWidget {
  Q_OBJECT

 public:
  LogoMark(double eyeOpen, double eyeOffset, LogoColor color, QWidget* parent = nullptr);

  MarkEyes eyes() const { return {m_eyeOpen, m_eyeOffset, 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double m_eyeOpen;
  double m_eyeOffset;
  LogoColor m_color;
};

// The eye height of the recording mark for an input level: 0.6 in silence
// (and for a level that is no number), growing to 1.2 at full level.
double recordingEyeScale(double level);

// The mark whose eyes grow with the live input level; each new level eases
// in over 0.12 s.
class RecordingLogo : public QWidget {
  Q_OBJECT

 public:
  explicit RecordingLogo(double level, QWidget* parent = nullptr);

  void setLevel(double level);
  MarkEyes shownEyes() const { return {m_eyeScale.value(), 0, 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AnimatedValue m_eyeScale;
  FrameTicker m_ticker;
};

}  // namespace brevio
