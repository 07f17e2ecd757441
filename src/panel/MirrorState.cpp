#include "panel/MirrorState.h"

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

constexpr double lumaSmoothing = 0.1;
constexpr double darkBelow = 0.2;
constexpr double lightAgainFrom = 0.3;

}  // namespace

MirrorState::MirrorState(QObject* parent) : QObject(parent) {}

void MirrorState::setStatus(Status status) {
  if (status == m_status) return;
  m_status = status;
  Q_EMIT changed();
}

void MirrorState::setRingLight(bool on) {
  if (on == m_ringLight) return;
  m_ringLight = on;
  Q_EMIT changed();
}

void MirrorState::setCameras(const QList<MirrorCamera>& cameras) {
  if (cameras == m_cameras) return;
  m_cameras = cameras;
  Q_EMIT changed();
}

void MirrorState::setSelectedCameraID(const std::optional<QString>& id) {
  if (id == m_selectedCameraID) return;
  m_selectedCameraID = id;
  Q_EMIT changed();
}

void MirrorState::reset(const std::optional<QDateTime>& meetingStart) {
  m_status = Status::starting;
  m_level = 0;
  m_tooDark = false;
  m_luma = 0.5;
  m_meetingStart = meetingStart;
  Q_EMIT changed();
}

void MirrorState::ingestLuma(double value) {
  m_luma += (value - m_luma) * lumaSmoothing;
  // Hysteresis, so a picture near the line does not make the hint flicker;
  // a brightness that is not a number never counts as dark.
  const double threshold = m_tooDark ? lightAgainFrom : darkBelow;
  m_tooDark = m_luma < threshold;
  Q_EMIT changed();
}

void MirrorState::ingestLevel(float decibels) {
  double target = (double(decibels) + 50) / 40;
  if (std::isnan(target) || target < 0) target = 0;
  target = std::min(target, 1.0);
  const double rate = target > m_level ? 0.5 : 0.12;
  m_level += (target - m_level) * rate;
  Q_EMIT changed();
}

double sampleLuma(const uchar* plane, int width, int height, int bytesPerRow) {
  if (!plane || width <= 0 || height <= 0) return 0;
  int sum = 0;
  for (int i = 1; i <= 8; ++i) {
    const qsizetype y = qsizetype(height) * i / 9;
    for (int j = 1; j <= 8; ++j) {
      const qsizetype x = qsizetype(width) * j / 9;
      sum += plane[y * bytesPerRow + x];
    }
  }
  return sum / 16320.0;
}

std::optional<MirrorCamera> chooseCamera(const QList<MirrorCamera>& cameras, const std::optional<QString>& saved,
                                         const std::optional<QString>& systemDefault) {
  const auto withID = [&](const std::optional<QString>& id) -> std::optional<MirrorCamera> {
    if (!id) return std::nullopt;
    const auto found = std::find_if(cameras.begin(), cameras.end(), [&](const MirrorCamera& c) { return c.id == *id; });
    if (found == cameras.end()) return std::nullopt;
    return *found;
  };
  if (auto camera = withID(saved)) return camera;
  if (auto camera = withID(systemDefault)) return camera;
  if (!cameras.isEmpty()) return cameras.first();
  return std::nullopt;
}

}  // namespace brevio
