#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace brevio {

// One usable camera as the mirror lists it.
struct MirrorCamera {
  QString id;
  QString name;
  bool operator==(const MirrorCamera&) const = default;
};

// What the camera mirror's window draws, written by the mirror controller and
// its brightness meter. Main thread only; a store notifies only on a change.
class MirrorState : public QObject {
  Q_OBJECT

 public:
  enum class Status { starting, live, denied, noCamera };

  explicit MirrorState(QObject* parent = nullptr);

  Status status() const { return m_status; }
  void setStatus(Status status);
  double level() const { return m_level; }
  bool ringLight() const { return m_ringLight; }
  void setRingLight(bool on);
  bool tooDark() const { return m_tooDark; }
  std::optional<QDateTime> meetingStart() const { return m_meetingStart; }
  const QList<MirrorCamera>& cameras() const { return m_cameras; }
  void setCameras(const QList<MirrorCamera>& cameras);
  std::optional<QString> selectedCameraID() const { return m_selectedCameraID; }
  void setSelectedCameraID(const std::optional<QString>& id);
  double luma() const { return m_luma; }

  // A new opening: starting, quiet, not dark, middle brightness. The ring
  // light and the cameras are kept.
  void reset(const std::optional<QDateTime>& meetingStart);
  // One picture's brightness: smoothed, and "too dark" below 0.2 until it
  // comes back to 0.3.
  void ingestLuma(double value);
  // One sound power level in decibels, eased towards (dB + 50) / 40.
  void ingestLevel(float decibels);

 Q_SIGNALS:
  void changed();

 private:
  Status m_status = Status::starting;
  double m_level = 0;
  bool m_ringLight = false;
  bool m_tooDark = false;
  std::optional<QDateTime> m_meetingStart;
  QList<MirrorCamera> m_cameras;
  std::optional<QString> m_selectedCameraID;
  double m_luma = 0.5;
};

// The mean brightness of a luma plane, 0 black to 1 white, from an evenly
// spaced 8 × 8 grid that leaves out the edges. Reads 64 bytes.
double sampleLuma(const uchar* plane, int width, int height, int bytesPerRow);

// The camera to use: the saved one when present, else the system default when
// it is listed, else the first; none without cameras.
std::optional<MirrorCamera> chooseCamera(const QList<MirrorCamera>& cameras, const std::optional<QString>& saved,
                                         const std::optional<QString>& systemDefault);

}  // namespace brevio
