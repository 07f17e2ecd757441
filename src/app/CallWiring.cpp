#include "app/CallWiring.h"

#include "meeting/BrevioNotchController.h"
#include "meeting/CallDetector.h"
#include "panel/BrevioPanel.h"
#include "panel/CallPromptController.h"
#include "platform/desktop/ScreenLayer.h"

#include <QPointer>

namespace brevio {

namespace {

std::optional<ScreenGeometry> screenNamed(const QString& name) {
  for (const ScreenGeometry& screen : ScreenLayer::shared().screens())
    if (screen.name == name) return screen;
  return std::nullopt;
}

}  // namespace

void connectCallDetection(BrevioNotchController& controller) {
  auto* detector = new CallDetector(&controller);
  auto* prompt = new CallPromptController(&controller);
  QPointer<BrevioNotchController> self(&controller);

  MeetingControllerServices& services = controller.services();
  services.showCallPrompt = [prompt](const QString& screenName, const std::optional<QString>& appName,
                                     const std::optional<QString>& bundleID) {
    if (const std::optional<ScreenGeometry> screen = screenNamed(screenName)) prompt->show(appName, bundleID, *screen);
  };
  services.hideCallPrompt = [prompt] { prompt->hide(); };
  prompt->onRecord = [self] {
    if (self) self->toggleRecording(true);
  };
  prompt->onDismiss = [self] {
    if (self) self->closeCallPrompt();
  };
  detector->onChange = [self, prompt](bool active, const std::optional<QString>& appName,
                                      const std::optional<QString>& bundleID) {
    if (!self) return;
    self->callStateChanged(active, appName, bundleID);
    // A call that ended takes its prompt away at once, not after a fade.
    if (!active) prompt->close();
  };
  detector->start();
}

}  // namespace brevio
