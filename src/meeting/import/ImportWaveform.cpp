#include "meeting/import/ImportWaveform.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace brevio {

ImportWaveform::ImportWaveform(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(QString());
}

void ImportWaveform::setPeaks(const QVector<double>& peaks) {
  if (peaks == m_peaks) return;
  m_peaks = peaks;
  update();
}

void ImportWaveform::setProgress(double progress) {
  if (progress == m_progress) return;
  m_progress = progress;
  update();
}

double ImportWaveform::barWidth(qsizetype peaks, double width) {
  const double d = peaks == 0 ? 1 : double(peaks);
  return std::max(kMinimumBarWidth, (width - kGap * (d - 1)) / d);
}

bool ImportWaveform::isProcessed(qsizetype index, qsizetype peaks, double progress) {
  const double d = peaks == 0 ? 1 : double(peaks);
  // A progress that is not a number compares false: nothing is processed.
  return double(index) / d < progress;
}

void ImportWaveform::paintEvent(QPaintEvent*) {
  const qsizetype n = m_peaks.size();
  if (n == 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const double w = barWidth(n, width());
  const double rowWidth = w * double(n) + kGap * double(n - 1);
  // A row wider than the view overflows both sides equally.
  double x = (width() - rowWidth) / 2;
  const QColor ink = palette().color(QPalette::WindowText);
  for (qsizetype i = 0; i < n; ++i) {
    const double h = std::max(kMinimumBarHeight, height() * m_peaks[i]);
    QColor color = ink;
    color.setAlphaF(float(isProcessed(i, n, m_progress) ? kProcessedOpacity : kPendingOpacity));
    painter.setBrush(color);
    const QRectF bar(x, (height() - h) / 2, w, h);
    const double radius = std::min(w, h) / 2;
    painter.drawRoundedRect(bar, radius, radius);
    x += w + kGap;
  }
}

}  // namespace brevio
