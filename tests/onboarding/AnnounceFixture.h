#pragma once

#include "library/window/LibraryState.h"
#include "onboarding/OnboardingOverlay.h"
#include "onboarding/announce/AppAnnounce.h"
#include "onboarding/announce/DictationAnnounce.h"
#include "platform/core/Analytics.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QWidget>

#include <memory>

namespace brevio::test {

// Fresh defaults, a virtual clock and an empty event queue; the library
// model and the announcements' process-wide values back at their start.
class AnnounceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_defaults = std::make_unique<UserDefaults>(makeTempFolder(QStringLiteral("announce")) +
                                                QStringLiteral("/defaults.json"));
    UserDefaults::overrideStandard(m_defaults.get());
    Analytics::resetState();
    Analytics::setLaunchArguments({QStringLiteral("/usr/bin/tavlin")});
    resetProcessValues();
  }

  void TearDown() override {
    resetProcessValues();
    Analytics::resetState();
    UserDefaults::overrideStandard(nullptr);
  }

  void resetProcessValues() {
    LibraryState& state = LibraryState::shared();
    state.setAppAnnounce(std::nullopt);
    state.setShowingDictationAnnounce(false);
    state.setShowingSettings(false);
    AppAnnounce::exitSlot() = nullptr;
    AppAnnounce::services() = {};
    AppAnnounce::productHuntWindow().reset();
    dictationAnnounceExit() = nullptr;
    dictationSetUpFromAnnounce() = false;
    dictationAnnounceCelebrated() = false;
    OnboardingOverlay::windowOpen = false;
    sharedModel() = nullptr;
  }

  // A user who first launched `days` ago.
  void firstLaunchDaysAgo(double days) {
    defaults().set(QLatin1String(kAnalyticsFirstLaunchKey), clock->now().addSecs(qint64(-days * 86400)));
  }

  QStringList events() const {
    QStringList out;
    for (const Analytics::Event& event : Analytics::queuedEvents()) out << event.name + u' ' + event.label;
    return out;
  }

  UserDefaults& defaults() { return *m_defaults; }

  ScopedVirtualClock clock;

 private:
  std::unique_ptr<UserDefaults> m_defaults;
};

// Where the announcement screenshots go: $BREVIO_SCREENSHOT_DIR, else
// /work/screens/announce when /work/screens exists, else a temporary folder.
inline QString announceScreenshot(QWidget* widget, const QString& name) {
  QString folder = qEnvironmentVariable("BREVIO_SCREENSHOT_DIR");
  if (folder.isEmpty() && QDir(QStringLiteral("/work/screens")).exists()) {
    folder = QStringLiteral("/work/screens/announce");
    QDir().mkpath(folder);
  }
  if (folder.isEmpty()) folder = makeTempFolder(QStringLiteral("screens"));
  const QString path = folder + u'/' + name + QStringLiteral(".png");
  widget->grab().save(path);
  return path;
}

}  // namespace brevio::test
