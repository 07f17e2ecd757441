#pragma once

#include "panel/MirrorState.h"
#include "ui/Animation.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace brevio {

class PillButton;
class StyledButton;

// One dot of the sound-wave ring around the camera circle.
struct RingDot {
  QPointF centre;
  double radius = 0;
  double opacity = 0;
};
// The ring's six rows of dots at `t` seconds: a band that breathes between
// the inner rows and moves out with the level while the camera is live, a
// steady bright ring with the ring light, faint points otherwise. `glow`
// gives the larger, fainter dots drawn under them.
QList<RingDot> soundWaveRingDots(double t, double level, bool ringLight, bool live, bool glow);

// The camera mirror's content, 300 × 372: the camera picture in a circle
// inside a dark disc with the sound-wave ring, the ring-light and camera
// controls, and a caption saying nothing is recorded.
class MirrorWindowView : public QWidget {
  Q_OBJECT

 public:
  MirrorWindowView(MirrorState& state, std::function<void(QString)> onSelectCamera, QWidget* parent = nullptr);
  ~MirrorWindowView() override;

  // The newest camera picture, shown mirrored as in a looking glass.
  void showPicture(const QImage& picture);
  // A still picture shown instead of the camera.
  void setStill(const QImage& still);

  QWidget* controls() const { return m_controls; }
  PillButton* ringLightButton() const { return m_ringLight; }
  StyledButton* cameraMenuButton() const { return m_cameraMenu; }
  QString cameraMenuLabel() const;
  // The texts the disc shows now ("No camera found", …), empty for a picture.
  QString discText() const;
  bool showsDarkHint() const;
  StyledButton* settingsButton() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void openCameraMenu();
  void layoutParts();

  MirrorState& m_state;
  std::function<void(QString)> m_onSelectCamera;
  QImage m_picture;
  QImage m_still;
  AnimatedValue m_glow{0};
  std::unique_ptr<FrameTicker> m_ticker;
  QWidget* m_controls;
  PillButton* m_ringLight;
  StyledButton* m_cameraMenu;
  QLabel* m_caption;
  QWidget* m_discStatus;
  QLabel* m_discText;
  PillButton* m_settings;
  QWidget* m_darkHint;
};

}  // namespace brevio
