#include "screen/ScreenShot.h"

#include <cmath>

namespace brevio {

QString screenFrameOutcomeLabel(ScreenFrameOutcome outcome) {
  switch (outcome) {
    case ScreenFrameOutcome::kept: return QStringLiteral("kept");
    case ScreenFrameOutcome::skipped: return QStringLiteral("skipped");
    case ScreenFrameOutcome::rejected: return QStringLiteral("rejected");
    case ScreenFrameOutcome::droppedSecret: return QStringLiteral("droppedSecret");
    case ScreenFrameOutcome::late: return QStringLiteral("late");
    case ScreenFrameOutcome::failed: return QStringLiteral("failed");
  }
  return {};
}

QImage downscaledToSide(const QImage& image, int maxSide) {
  const int longer = std::max(image.width(), image.height());
  if (image.isNull() || longer <= maxSide) return image;
  const double scale = double(maxSide) / longer;
  const int width = std::max(1, int(std::lround(image.width() * scale)));
  const int height = std::max(1, int(std::lround(image.height() * scale)));
  return image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace brevio
