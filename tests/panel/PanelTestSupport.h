#pragma once

#include "panel/BrevioController.h"
#include "panel/BrevioModel.h"
#include "panel/BrevioPanel.h"
#include "panel/PanelSurfaceView.h"
#include "platform/core/Clock.h"
#include "platform/desktop/ScreenLayer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace brevio {

// A 1512 × 982 screen with a 200 × 32 notch between two 656-wide menu-bar
// areas, and a plain 1440 × 900 screen to its right with a 25-point menu bar.
inline ScreenGeometry notchedScreen() {
  return {QStringLiteral("built-in"), QRectF(0, 0, 1512, 982), QRectF(0, 0, 1512, 950), 32, 656.0, 656.0};
}
inline ScreenGeometry plainScreen(double x = 1512) {
  return {QStringLiteral("external"), QRectF(x, 0, 1440, 900), QRectF(x, 0, 1440, 875), 0, {}, {}};
}

// The panel controller on scripted screens and a stepped clock.
class PanelControllerTest : public testing::Test {
 public:
  PanelControllerTest() {
    ScreenLayer::overrideShared(&screens);
    screens.setScreens({notchedScreen(), plainScreen()});
    screens.setMouse(QPointF(-5000, -5000));
  }
  ~PanelControllerTest() override {
    delete controller;
    ScreenLayer::overrideShared(nullptr);
  }

  // Lets `seconds` pass in 8 ms steps, delivering what each step posted.
  void run(double seconds) {
    QCoreApplication::processEvents();
    for (int ms = 0; ms < seconds * 1000; ms += 8) {
      clock->advance(std::chrono::milliseconds(8));
      QCoreApplication::processEvents();
    }
  }
  void showSettled(PanelPlace place, const ScreenGeometry& screen = notchedScreen()) {
    controller->show(place, screen);
    run(1.5);
  }
  BrevioPanel& panel() { return *controller->panel(); }
  PanelSurfaceState& state() { return controller->state(); }
  PanelSurfaceView& view() { return *controller->surfaceView(); }
  // The window rectangle of the settled surface, in surface coordinates.
  QRectF canvas() { return {state().origin(), state().canvas()}; }

  ScopedVirtualClock clock;
  ScriptedScreenLayer screens;
  BrevioModel model;
  BrevioController* controller = new BrevioController(model);
};

}  // namespace brevio
