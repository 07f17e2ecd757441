#include "library/logo/LogoMark.h"

#include "ui/Theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace brevio {

LogoMark::LogoMark(double eyeOpen, double eyeOffset, LogoColor color, QWidget* parent)
    : QWidget(parent), m_eyeOpen(eyeOpen), m_eyeOffset(eyeOffset), m_color(std::move(color)) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void LogoMark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintLogoMark(painter, QRectF(rect()), m_color ? m_color(this) : Theme::primaryLabel(this), eyes());
}

double recordingEyeScale(double level) {
  if (!(level >= 0)) return 0.6;  // also a level that is no number
  return 0.6 + 0.6 * std::min(level, 1.0);
}

RecordingLogo::RecordingLogo(double level, QWidget* parent)
    : QWidget(parent), m_eyeScale(recordingEyeScale(level)), m_ticker(this, [this] { return m_eyeScale.isAnimating(); }) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void RecordingLogo::setLevel(double level) {
  m_eyeScale.animateTo(recordingEyeScale(level), Curve::easeOut(0.12));
  m_ticker.kick();
  update();
}

void RecordingLogo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintLogoMark(painter, QRectF(rect()), Theme::primaryLabel(this), shownEyes());
}

}  // namespace brevio
