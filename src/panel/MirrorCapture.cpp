#include "panel/MirrorCapture.h"

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>

namespace brevio {

namespace {

// Formats whose first plane is the luma plane, read as it stands.
bool lumaFirst(QVideoFrameFormat::PixelFormat format) {
  switch (format) {
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YUV422P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_IMC1:
    case QVideoFrameFormat::Format_IMC2:
    case QVideoFrameFormat::Format_IMC3:
    case QVideoFrameFormat::Format_IMC4:
    case QVideoFrameFormat::Format_Y8:
      return true;
    default:
      return false;
  }
}

class QtMirrorCapture : public MirrorCapture {
 public:
  QtMirrorCapture() {
    m_session.setVideoSink(&m_sink);
    connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) { measure(frame); });
  }

  QList<MirrorCamera> discoverCameras() override {
    QList<MirrorCamera> cameras;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
      cameras.append({QString::fromUtf8(device.id()), device.description()});
    return cameras;
  }

  std::optional<QString> defaultCameraID() override {
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) return std::nullopt;
    return QString::fromUtf8(device.id());
  }

  bool useCamera(const QString& id, std::function<void(bool)> done) override {
    QCameraDevice chosen;
    for (const QCameraDevice& device : QMediaDevices::videoInputs())
      if (QString::fromUtf8(device.id()) == id) chosen = device;
    if (chosen.isNull()) return false;
    const bool wasRunning = isRunning();
    auto camera = std::make_unique<QCamera>(chosen);
    m_session.setCamera(camera.get());
    m_camera = std::move(camera);
    if (wasRunning) m_camera->start();
    // The camera reports a failure to open on its own; give it a turn.
    QTimer::singleShot(0, this, [self = QPointer<QtMirrorCapture>(this), done = std::move(done)] {
      if (done) done(self && self->m_camera && self->m_camera->error() == QCamera::NoError);
    });
    return true;
  }

  bool isRunning() const override { return m_camera && m_camera->isActive(); }
  void start() override {
    if (m_camera && !m_camera->isActive()) m_camera->start();
  }
  void stop() override {
    if (m_camera && m_camera->isActive()) m_camera->stop();
  }

 private:
  void measure(QVideoFrame frame) {
    if (!frame.isValid()) return;
    double value = 0.5;
    bool measured = false;
    if (lumaFirst(frame.pixelFormat()) && frame.map(QVideoFrame::ReadOnly)) {
      value = sampleLuma(frame.bits(0), frame.width(), frame.height(), frame.bytesPerLine(0));
      measured = true;
      frame.unmap();
    }
    const QImage image = frame.toImage();
    if (!measured && !image.isNull()) {
      const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
      value = sampleLuma(grey.constBits(), grey.width(), grey.height(), int(grey.bytesPerLine()));
      measured = true;
    }
    if (measured) Q_EMIT luma(value);
    if (!image.isNull()) Q_EMIT picture(image);
  }

  QMediaCaptureSession m_session;
  QVideoSink m_sink;
  std::unique_ptr<QCamera> m_camera;
};

}  // namespace

std::unique_ptr<MirrorCapture> MirrorCapture::makeDefault() { return std::make_unique<QtMirrorCapture>(); }

}  // namespace brevio
