#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>

#include <mutex>

namespace brevio {

enum class ScreenSourceKind { screen, meetingWindow };

// One picture the capture loop took, already at most 2560 pixels on its
// longer side.
struct ScreenShot {
  QImage image;
  double elapsed = 0;  // meeting seconds when it was taken
  QDateTime observedAt;
  QString source;  // "Screen" or "Meeting window"
  ScreenSourceKind kind = ScreenSourceKind::screen;
  quint32 identity = 0;  // the display or window it shows
};

// What the processor made of one shot, with the label the capture logs.
enum class ScreenFrameOutcome { kept, skipped, rejected, droppedSecret, late, failed };
QString screenFrameOutcomeLabel(ScreenFrameOutcome outcome);

// The run counter shared by a screen-context session and the workers of its
// runs: work carrying an older value belongs to a run that ended.
class ScreenContextGeneration {
 public:
  int value() const {
    const std::lock_guard lock(m_mutex);
    return m_value;
  }
  int raise() {
    const std::lock_guard lock(m_mutex);
    return ++m_value;
  }

 private:
  mutable std::mutex m_mutex;
  int m_value = 0;
};

// The image scaled so its longer side is at most `maxSide` (never enlarged).
QImage downscaledToSide(const QImage& image, int maxSide);

}  // namespace brevio
