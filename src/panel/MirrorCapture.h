#pragma once

#include "panel/MirrorState.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace brevio {

// The camera side of the mirror: finds cameras, hands one to its session,
// starts and stops it, and reports every picture with its brightness.
class MirrorCapture : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual QList<MirrorCamera> discoverCameras() = 0;
  virtual std::optional<QString> defaultCameraID() = 0;
  // False when no input can be made for the camera; otherwise the switch is
  // under way and `done` later says whether the session took the camera.
  virtual bool useCamera(const QString& id, std::function<void(bool added)> done) = 0;
  virtual bool isRunning() const = 0;
  virtual void start() = 0;
  virtual void stop() = 0;

  // The session of the desktop's cameras, through Qt Multimedia.
  static std::unique_ptr<MirrorCapture> makeDefault();

 Q_SIGNALS:
  // A picture as the camera sees it (not yet mirrored) and its brightness.
  void picture(const QImage& image);
  void luma(double value);
};

}  // namespace brevio
