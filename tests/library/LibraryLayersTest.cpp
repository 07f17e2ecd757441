// The layers over the library's content: the opening splash with its wait
// for the first scan, the announcement cards and their order, and Escape
// handing an announcement its dismissal.

#include "library/LibraryFixture.h"
#include "library/logo/LivelyLogo.h"
#include "library/window/LibraryModalLayer.h"
#include "library/window/LibrarySplash.h"
#include "library/window/LibraryState.h"
#include "library/window/LibraryWindow.h"
#include "platform/core/Clock.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace std::chrono_literals;

LibraryServices quietServices() {
  LibraryServices services;
  services.vaultRoot = [] { return QString(); };
  services.listNotes = [](const QString&) { return QList<MeetingNote>(); };
  return services;
}

void scanOnce(LibraryState& state) {
  QSignalSpy applied(&state, &LibraryState::reloadApplied);
  state.reload();
  ASSERT_TRUE(applied.wait(10000));
}

class LibraryLayers : public ::testing::Test {
 protected:
  LibraryLayers() : state(quietServices()) {
    saved = libraryModalHooks();
    savedWindow = libraryWindowHooks();
    host.resize(900, 640);
  }
  ~LibraryLayers() override {
    libraryModalHooks() = saved;
    libraryWindowHooks() = savedWindow;
  }

  // Stand-ins for the cards onboarding builds: a label naming what it shows.
  void installCards() {
    libraryModalHooks().makeDictationAnnounce = [this](QWidget* parent) -> QWidget* {
      ++built;
      return new QLabel(QStringLiteral("dictation"), parent);
    };
    libraryModalHooks().makeAppAnnounce = [this](AppAnnounceKind kind, QWidget* parent) -> QWidget* {
      ++built;
      return new QLabel(appAnnounceLabel(kind), parent);
    };
  }

  ScopedVirtualClock clock;
  LibraryState state;
  QWidget host;
  LibraryModalHooks saved;
  LibraryWindowHooks savedWindow;
  int built = 0;
};

TEST_F(LibraryLayers, TheSplashStaysUntilTheFirstScanAndAtLeastSixTenthsOfASecondThenFades) {
  auto* layer = new LibraryModalLayer(state, &host);
  host.show();
  ASSERT_NE(layer->splash(), nullptr);
  EXPECT_TRUE(layer->isVisible());
  EXPECT_EQ(layer->splash()->geometry(), host.rect());
  EXPECT_EQ(layer->splash()->logo()->size(), QSize(64, 58));
  // A slow first scan: long past 0.6 s the splash is still there.
  clock->advance(1500ms);
  EXPECT_TRUE(state.splashVisible());
  test::saveScreenshot(&host, QStringLiteral("library-splash-light"));
  Theme::setAppearanceName(&host, QStringLiteral("dark"));
  host.update();
  test::saveScreenshot(&host, QStringLiteral("library-splash-dark"));

  scanOnce(state);
  clock->advance(50ms);  // the next look sees the scan and lets go at once
  EXPECT_FALSE(state.splashVisible());
  LibrarySplash* splash = layer->splash();
  ASSERT_NE(splash, nullptr) << "it fades out first";
  EXPECT_TRUE(splash->leaving());
  clock->advance(150ms);
  EXPECT_GT(splash->opacity(), 0);
  EXPECT_LT(splash->opacity(), 1);
  QPointer<LibrarySplash> gone(splash);
  clock->advance(200ms);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
  EXPECT_EQ(layer->splash(), nullptr);
  EXPECT_FALSE(layer->isVisible()) << "clicks reach the library again";

  // Once per model: a second layer over the same model shows no splash.
  auto* again = new LibraryModalLayer(state, &host);
  EXPECT_EQ(again->splash(), nullptr);
}

TEST_F(LibraryLayers, AClickThroughTheFadingSplashReachesTheLibraryBeneath) {
  auto* note = new QPushButton(QStringLiteral("Roadmap review"), &host);
  note->setGeometry(20, 80, 260, 60);
  QSignalSpy clicked(note, &QAbstractButton::clicked);
  auto* layer = new LibraryModalLayer(state, &host);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
  const QPoint onNote = note->geometry().center();

  clock->advance(600ms);
  QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, onNote);
  EXPECT_EQ(clicked.count(), 0) << "the splash covers the library";

  scanOnce(state);
  clock->advance(50ms);
  ASSERT_TRUE(layer->splash() && layer->splash()->leaving());
  clock->advance(150ms);
  ASSERT_GT(layer->splash()->opacity(), 0) << "still fading";
  QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, onNote);
  EXPECT_EQ(clicked.count(), 1);
}

TEST_F(LibraryLayers, WithTheVaultScannedBeforeTheSplashItStillStaysSixTenthsOfASecond) {
  scanOnce(state);
  auto* layer = new LibraryModalLayer(state, &host);
  host.show();
  clock->advance(550ms);
  EXPECT_TRUE(state.splashVisible());
  clock->advance(50ms);
  EXPECT_FALSE(state.splashVisible());
  EXPECT_TRUE(layer->splash()->leaving());
}

TEST_F(LibraryLayers, AnnouncementsShowWhileTheirFlagsHoldUnderTheSettingsAndTheSplash) {
  installCards();
  auto* layer = new LibraryModalLayer(state, &host);
  host.show();
  state.setShowingDictationAnnounce(true);
  ASSERT_NE(layer->dictationAnnounce(), nullptr);
  state.setAppAnnounce(AppAnnounceKind::whatsNewPanel);
  QWidget* first = layer->appAnnounce();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(qobject_cast<QLabel*>(first)->text(), QStringLiteral("wn23_panel"));
  // Another kind gets a card of its own, not the old one updated.
  QPointer<QWidget> old(first);
  state.setAppAnnounce(AppAnnounceKind::whatsNewPill);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(old.isNull());
  EXPECT_EQ(qobject_cast<QLabel*>(layer->appAnnounce())->text(), QStringLiteral("wn23_pill"));
  EXPECT_EQ(built, 3);

  // Bottom to top: dictation announcement, app announcement, settings, splash.
  state.setShowingSettings(true);
  const QObjectList order = layer->children();
  const auto at = [&](QObject* child) { return order.indexOf(child); };
  EXPECT_LT(at(layer->dictationAnnounce()), at(layer->appAnnounce()));
  EXPECT_LT(at(layer->appAnnounce()), at(layer->settingsModal()));
  EXPECT_LT(at(layer->settingsModal()), at(layer->splash()));

  state.setShowingDictationAnnounce(false);
  state.setAppAnnounce(std::nullopt);
  EXPECT_EQ(layer->dictationAnnounce(), nullptr);
  EXPECT_EQ(layer->appAnnounce(), nullptr);
}

TEST_F(LibraryLayers, EscapeDismissesTheDictationAnnouncementThenAnAppAnnouncementElseGoesOn) {
  QStringList calls;
  LibraryWindowHooks& hooks = libraryWindowHooks();
  hooks.dictationAnnounceDismiss = [&] {
    calls << QStringLiteral("dictation later");
    state.setShowingDictationAnnounce(false);
  };
  hooks.dismissAppAnnounce = [&](AppAnnounceKind kind, bool remember, const QString& reason) {
    calls << appAnnounceLabel(kind) + (remember ? QStringLiteral(" remembered ") : QStringLiteral(" again ")) + reason;
    state.setAppAnnounce(std::nullopt);
  };
  EXPECT_FALSE(libraryHandleEscape(state)) << "nothing shows: Escape goes on to the library";

  state.setShowingDictationAnnounce(true);
  state.setAppAnnounce(AppAnnounceKind::rename);
  EXPECT_TRUE(libraryHandleEscape(state));
  EXPECT_TRUE(libraryHandleEscape(state));
  state.setAppAnnounce(AppAnnounceKind::whatsNewPanel);
  EXPECT_TRUE(libraryHandleEscape(state));
  EXPECT_FALSE(libraryHandleEscape(state));
  EXPECT_EQ(calls, (QStringList{QStringLiteral("dictation later"), QStringLiteral("rename remembered escape"),
                                QStringLiteral("wn23_panel again escape")}));

  // Without the announcement code the card still goes away.
  hooks.dismissAppAnnounce = nullptr;
  state.setAppAnnounce(AppAnnounceKind::productHunt);
  EXPECT_TRUE(libraryHandleEscape(state));
  EXPECT_EQ(state.appAnnounce(), std::nullopt);
}

}  // namespace
}  // namespace brevio
