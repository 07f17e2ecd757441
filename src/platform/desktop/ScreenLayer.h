#pragma once

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>

namespace brevio {

// One display as the panel code sees it. Frames are in global points with y
// growing upward and the origin at the bottom-left corner of the first
// screen. The notch fields stay empty on real screens: no Linux display has
// a notch, but the notch code keeps working for a layer that reports one.
struct ScreenGeometry {
  QString name;
  QRectF frame;
  QRectF visibleFrame;  // without panels and docks
  double safeAreaTop = 0;
  std::optional<double> auxiliaryTopLeftWidth;
  std::optional<double> auxiliaryTopRightWidth;

  bool operator==(const ScreenGeometry&) const = default;
};

// The screens, the pointer and the conversion between the panel's y-up
// global space and the window system's y-down one.
class ScreenLayer {
 public:
  virtual ~ScreenLayer() = default;

  virtual QList<ScreenGeometry> screens() const = 0;
  virtual QPointF mouseLocation() const = 0;  // global, y up
  virtual bool leftButtonHeld() const = 0;

  // The frame of the first screen anchors both spaces.
  QRect toNative(const QRectF& global) const;
  QRectF fromNative(const QRectF& native) const;
  QPointF pointFromNative(const QPointF& native) const;

  static ScreenLayer& shared();
  // Replaces what shared() returns (tests); nullptr restores the desktop.
  static void overrideShared(ScreenLayer* layer);

 private:
  double mainTop() const;  // maxY of the first screen in global space
};

// The running desktop: Qt's screens, and the pointer as X reports it.
class DesktopScreenLayer final : public ScreenLayer {
 public:
  QList<ScreenGeometry> screens() const override;
  QPointF mouseLocation() const override;
  bool leftButtonHeld() const override;
};

// Screens and pointer set by a test.
class ScriptedScreenLayer final : public ScreenLayer {
 public:
  QList<ScreenGeometry> screens() const override { return m_screens; }
  QPointF mouseLocation() const override { return m_mouse; }
  bool leftButtonHeld() const override { return m_leftHeld; }

  void setScreens(QList<ScreenGeometry> screens) { m_screens = std::move(screens); }
  void setMouse(QPointF location) { m_mouse = location; }
  void setLeftHeld(bool held) { m_leftHeld = held; }

 private:
  QList<ScreenGeometry> m_screens;
  QPointF m_mouse;
  bool m_leftHeld = false;
};

}  // namespace brevio
