#pragma once

#include "panel/LedgelineKit/Ledgeline.h"
#include "platform/core/Clock.h"
#include "platform/desktop/ScreenLayer.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>
#include <memory>

namespace brevio {

// A 1512 x 982 screen with a 200 x 38 notch, and a plain one to its right
// with a 24-point menu bar.
inline ScreenGeometry kitNotchedScreen() {
  return {QStringLiteral("built-in"), QRectF(0, 0, 1512, 982), QRectF(0, 0, 1512, 944), 38, 656.0, 656.0};
}
inline ScreenGeometry kitPlainScreen() {
  return {QStringLiteral("external"), QRectF(1512, 0, 1440, 900), QRectF(1512, 0, 1440, 876), 0, {}, {}};
}

// A content view of a fixed ideal size.
inline QWidget* fixedContent(int width, int height, const QString& text = {}) {
  auto* label = new QLabel(text);
  label->setAlignment(Qt::AlignCenter);
  label->setFixedSize(width, height);
  return label;
}

// A task that runs on its own while the test moves the clock.
struct Started {
  std::shared_ptr<bool> done = std::make_shared<bool>(false);
  bool finished() const { return *done; }
};

inline Started start(QCoro::Task<void> task) {
  Started started;
  [](QCoro::Task<void> inner, std::shared_ptr<bool> done) -> QCoro::Task<void> {
    co_await std::move(inner);
    *done = true;
  }(std::move(task), started.done);
  return started;
}

// The kit's controller on scripted screens and a stepped clock.
class LedgelineKitTest : public testing::Test {
 public:
  LedgelineKitTest() {
    ScreenLayer::overrideShared(&screens);
    screens.setScreens({kitNotchedScreen(), kitPlainScreen()});
  }
  ~LedgelineKitTest() override { ScreenLayer::overrideShared(nullptr); }

  // Lets `seconds` pass in 8 ms steps, delivering what each step posted.
  void run(double seconds) {
    QCoreApplication::processEvents();
    for (int ms = 0; ms < seconds * 1000; ms += 8) {
      clock->advance(std::chrono::milliseconds(8));
      QCoreApplication::processEvents();
    }
  }

  ScopedVirtualClock clock;
  ScriptedScreenLayer screens;
};

}  // namespace brevio
