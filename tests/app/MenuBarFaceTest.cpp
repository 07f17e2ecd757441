#include "app/AppDelegate.h"
#include "app/BrevioUpdater.h"
#include "app/MenuBarFace.h"
#include "dictation/DictationController.h"
#include "dictation/FakeDictationDesktop.h"
#include "meeting/BrevioNotchController.h"
#include "onboarding/OnboardingOverlay.h"
#include "panel/BrevioModel.h"
#include "platform/core/Clock.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <deque>

namespace brevio {
namespace {

TEST(DictationMenuTitle, FoldsLinesTrimsAndShortens) {
  const QString fortyTwo(42, QLatin1Char('a'));
  const struct {
    QString text;
    QString title;
  } cases[] = {
      {fortyTwo, fortyTwo},
      {fortyTwo + QLatin1Char('b'), fortyTwo + QChar(0x2026)},
      {QStringLiteral("  word\n\tsecond  "), QStringLiteral("word  second")},
      {QStringLiteral("one\ntwo\tthree"), QStringLiteral("one two three")},
      {QStringLiteral("a   b"), QStringLiteral("a   b")},
      {QStringLiteral(" \n\t "), QString()},
      // A letter with a combining accent counts once and is never split.
      {QString(41, QLatin1Char('x')) + QStringLiteral("e\u0301z"),
       QString(41, QLatin1Char('x')) + QStringLiteral("e\u0301") + QChar(0x2026)},
  };
  for (const auto& c : cases) EXPECT_EQ(dictationMenuTitle(c.text), c.title) << c.text.toStdString();
}

TEST(FaceGeometry, EyeHeightsAndRadiiFollowOpenness) {
  const struct {
    double eyeOpen, height, radius;
  } cases[] = {{0, 2.5, 1.25}, {0.15, 3.6, 1.8}, {0.45, 10.8, 5}, {0.55, 13.2, 5}, {1, 24, 5}, {1.4, 24, 5}, {-0.3, 2.5, 1.25}};
  for (const auto& c : cases) {
    const double h = FaceGeometry::eyeHeight(c.eyeOpen);
    EXPECT_NEAR(h, c.height, 1e-9) << c.eyeOpen;
    EXPECT_NEAR(FaceGeometry::eyeCornerRadius(h), c.radius, 1e-9) << c.eyeOpen;
    const QRectF left = FaceGeometry::leftEye(c.eyeOpen, 0);
    EXPECT_NEAR(left.center().y(), 29.03, 1e-9);
    EXPECT_NEAR(left.height(), c.height, 1e-9);
    EXPECT_NEAR(left.width(), 10, 1e-9);
  }
  EXPECT_NEAR(FaceGeometry::leftEye(1, 4.2).left(), 22.08, 1e-9);
  EXPECT_NEAR(FaceGeometry::rightEye(1, -4.2).left(), 31.68, 1e-9);
}

TEST(FaceGeometry, EyesAreHolesInTheBody) {
  const QPainterPath open = FaceGeometry::face(1, 0);
  EXPECT_EQ(open.fillRule(), Qt::OddEvenFill);
  EXPECT_FALSE(open.contains(QPointF(22.88, 29.03)));
  EXPECT_FALSE(open.contains(QPointF(40.88, 20)));
  EXPECT_TRUE(open.contains(QPointF(30, 60)));
  EXPECT_TRUE(open.contains(QPointF(31, 29.03)));  // between the eyes
  EXPECT_FALSE(open.contains(QPointF(66, 20)));     // beside the head
  // Closed eyes leave only a thin slit: the upper part of the eye is body again.
  const QPainterPath closed = FaceGeometry::face(0, 0);
  EXPECT_TRUE(closed.contains(QPointF(22.88, 22)));
  EXPECT_FALSE(closed.contains(QPointF(22.88, 29.03)));
  const QRectF bounds = FaceGeometry::body().boundingRect();
  EXPECT_NEAR(bounds.top(), 0, 0.01);
  EXPECT_LT(bounds.right(), 70);
  EXPECT_LT(bounds.bottom(), 78);
}

TEST(FaceDrawing, DrawsTheFaceWithEyeHolesAndSavesAScreenshot) {
  const QImage face = MenuBarFace::drawFace(1, 0, 256);
  ASSERT_EQ(face.size(), QSize(256, 256));
  const double scale = 256 * (15.5 / 22.0) / 78;
  const QPointF origin((256 - 70 * scale) / 2, (256 - 78 * scale) / 2);
  const auto at = [&](double x, double y) { return face.pixelColor((origin + QPointF(x, y) * scale).toPoint()); };
  EXPECT_EQ(at(30, 60).alpha(), 255);
  EXPECT_EQ(at(22.88, 29.03).alpha(), 0);
  EXPECT_EQ(at(2, 2).alpha(), 0);
  const QImage blinking = MenuBarFace::drawFace(0, 0, 256);
  const QPointF upperEye = origin + QPointF(22.88, 22) * scale;
  EXPECT_EQ(blinking.pixelColor(upperEye.toPoint()).alpha(), 255);

  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
  QDir().mkpath(folder);
  EXPECT_TRUE(face.save(folder + QStringLiteral("/menubar-face.png")));
  EXPECT_TRUE(blinking.save(folder + QStringLiteral("/menubar-face-blink.png")));
}

class MenuBarFaceTest : public testing::Test {
 protected:
  void SetUp() override {
    OnboardingOverlay::pending = false;
    OnboardingOverlay::windowOpen = false;
    UserDefaults::standard().remove(QLatin1String(kDictationEnabledKey));
    // The dictation watches the displays on the same clock; only the face's
    // own timers are the face's to end.
    timersBeforeFace = clock->pendingTimerCount();
    face = std::make_unique<MenuBarFace>(controller, updater, dictation);
    face->uniform = [this] {
      if (draws.empty()) return 0.99;
      const double value = draws.front();
      draws.pop_front();
      return value;
    };
  }
  void TearDown() override {
    face.reset();
    OnboardingOverlay::pending = false;
  }

  QStringList titles() const {
    QStringList list;
    for (QAction* action : face->menu().actions())
      list.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
  }

  ScopedVirtualClock clock;
  BrevioModel model;
  BrevioNotchController controller{model};
  BrevioUpdater updater;
  // A desktop of our own, so arming watches no real keyboard.
  DictationController dictation{model, [] {
                                  DictationController::Parts parts;
                                  parts.desktop = std::make_unique<test::FakeDictationDesktop>();
                                  return parts;
                                }()};
  std::deque<double> draws;
  int timersBeforeFace = 0;
  std::unique_ptr<MenuBarFace> face;
};

TEST_F(MenuBarFaceTest, MenuHasItsEntriesInOrder) {
  EXPECT_EQ(titles(), (QStringList{"Open Tavlin", "Start recording", "Show notes folder in Files", "-", "Dictation", "",
                                   "Recent dictations", "-", "Check for updates…", "Settings…", "Quit Tavlin"}));
  EXPECT_EQ(face->trayIcon().toolTip(), QStringLiteral("Tavlin: click to open, right-click for the menu"));
  EXPECT_EQ(face->openItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
  EXPECT_EQ(face->quitItem()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

TEST_F(MenuBarFaceTest, TitlesAndTicksFollowTheState) {
  face->menuNeedsUpdate();
  EXPECT_FALSE(face->recordItem()->isChecked());
  EXPECT_FALSE(face->dictationItem()->isChecked());
  EXPECT_FALSE(face->recentDictationsItem()->isVisible());
  EXPECT_TRUE(face->dictationSeparator()->isVisible());

  model.setMode(BrevioModel::Mode::Recording);
  // Switched on but not watching the key: no tick.
  UserDefaults::standard().set(QLatin1String(kDictationEnabledKey), true);
  face->menuNeedsUpdate();
  EXPECT_FALSE(face->dictationItem()->isChecked());
  ASSERT_FALSE(dictation.arm().has_value());
  const QUuid first = QUuid::createUuid();
  face->dictationHistory = [first] {
    return QList<DictationHistoryEntry>{{first, QStringLiteral("  hello\nworld ")}, {QUuid::createUuid(), "second"}};
  };
  face->availableUpdateVersion = [] { return std::optional<QString>(QStringLiteral("2.4.1")); };
  face->menuNeedsUpdate();

  EXPECT_EQ(face->recordItem()->text(), QStringLiteral("Stop recording"));
  EXPECT_TRUE(face->recordItem()->isChecked());
  EXPECT_TRUE(face->dictationItem()->isChecked());
  EXPECT_TRUE(face->recentDictationsItem()->isVisible());
  EXPECT_EQ(face->updateItem()->text(), QStringLiteral("Install update 2.4.1…"));
  const QList<QAction*> recent = face->recentDictationsItem()->menu()->actions();
  ASSERT_EQ(recent.size(), 2);
  EXPECT_EQ(recent.at(0)->text(), QStringLiteral("hello world"));
  EXPECT_EQ(recent.at(0)->data().value<QUuid>(), first);

  // Reopening rebuilds the list instead of appending to it.
  face->menuNeedsUpdate();
  EXPECT_EQ(face->recentDictationsItem()->menu()->actions().size(), 2);

  QUuid copied;
  face->copyDictation = [&copied](const QUuid& id) { copied = id; };
  face->recentDictationsItem()->menu()->actions().at(0)->trigger();
  EXPECT_EQ(copied, first);
  copied = QUuid();
  face->copyEntry(QStringLiteral("not an id"));
  EXPECT_TRUE(copied.isNull());
}

TEST_F(MenuBarFaceTest, OnboardingDisablesWhatWouldLeaveIt) {
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  face->vaultRoot = [vault] { return vault; };
  face->updaterStarted = [] { return true; };
  face->updaterCanCheck = [] { return true; };
  face->dictationHistory = [] { return QList<DictationHistoryEntry>{{QUuid::createUuid(), QStringLiteral("note")}}; };
  face->menuNeedsUpdate();
  face->validateMenu();
  // All but the line that only explains why dictation is off.
  for (QAction* action : face->menu().actions()) {
    if (action == face->dictationProblemItem()) continue;
    EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
  }

  OnboardingOverlay::pending = true;
  face->validateMenu();
  EXPECT_FALSE(face->openItem()->isEnabled());
  EXPECT_FALSE(face->settingsItem()->isEnabled());
  EXPECT_FALSE(face->dictationItem()->isEnabled());
  EXPECT_FALSE(face->updateItem()->isEnabled());
  EXPECT_FALSE(face->recordItem()->isEnabled());
  EXPECT_TRUE(face->vaultItem()->isEnabled());
  EXPECT_TRUE(face->recentDictationsItem()->isEnabled());
  EXPECT_TRUE(face->quitItem()->isEnabled());

  model.setMode(BrevioModel::Mode::Recording);
  face->validateMenu();
  EXPECT_TRUE(face->recordItem()->isEnabled()) << "a running recording can always be stopped";

  OnboardingOverlay::pending = false;
  OnboardingOverlay::windowOpen = true;
  face->validateMenu();
  EXPECT_FALSE(face->openItem()->isEnabled());
  OnboardingOverlay::windowOpen = false;
}

TEST_F(MenuBarFaceTest, UpdateEntryNeedsAStartedUpdaterThatCanCheck) {
  int checks = 0;
  face->runUserUpdateCheck = [&checks] { ++checks; };
  bool started = false;
  bool canCheck = true;
  face->updaterStarted = [&started] { return started; };
  face->updaterCanCheck = [&canCheck] { return canCheck; };
  face->validateMenu();
  EXPECT_FALSE(face->updateItem()->isEnabled());
  face->checkForUpdates();
  EXPECT_EQ(checks, 0);

  started = true;
  face->validateMenu();
  EXPECT_TRUE(face->updateItem()->isEnabled());
  face->updateItem()->trigger();
  EXPECT_EQ(checks, 1);

  canCheck = false;
  face->validateMenu();
  EXPECT_FALSE(face->updateItem()->isEnabled());
  face->checkForUpdates();
  EXPECT_EQ(checks, 1);
}

TEST_F(MenuBarFaceTest, ActionsReachTheirCollaborators) {
  int starts = 0, stops = 0, quits = 0;
  face->startRecording = [&starts] { ++starts; };
  face->stopRecording = [&stops] { ++stops; };
  face->requestQuit = [&quits] { ++quits; };
  face->recordItem()->trigger();
  EXPECT_EQ(starts, 1);
  model.setMode(BrevioModel::Mode::Recording);
  face->recordItem()->trigger();
  EXPECT_EQ(stops, 1);
  face->quitItem()->trigger();
  EXPECT_EQ(quits, 1);

  face->dictationItem()->trigger();
  EXPECT_TRUE(UserDefaults::standard().boolean(QLatin1String(kDictationEnabledKey)));
  EXPECT_TRUE(dictation.isArmed());
  face->dictationItem()->trigger();
  EXPECT_FALSE(UserDefaults::standard().boolean(QLatin1String(kDictationEnabledKey)));
  EXPECT_FALSE(dictation.isArmed());
}

TEST(MenuBarFaceDictation, ASwitchThatCannotArmSaysWhy) {
  ScopedVirtualClock clock;
  BrevioModel model;
  BrevioNotchController controller{model};
  BrevioUpdater updater;
  auto desktop = std::make_unique<test::FakeDictationDesktop>();
  desktop->keyFailure = QStringLiteral("The X server has no XInput2, so the dictation key cannot be watched.");
  DictationController::Parts parts;
  parts.desktop = std::move(desktop);
  DictationController dictation{model, std::move(parts)};
  UserDefaults::standard().remove(QLatin1String(kDictationEnabledKey));
  MenuBarFace face(controller, updater, dictation);
  face.dictationItem()->trigger();
  face.menuNeedsUpdate();
  EXPECT_FALSE(face.dictationItem()->isChecked());
  EXPECT_FALSE(UserDefaults::standard().boolean(QLatin1String(kDictationEnabledKey)));
  EXPECT_TRUE(face.dictationProblemItem()->isVisible());
  EXPECT_EQ(face.dictationProblemItem()->text(), QStringLiteral("The X server has no XInput2, so the dictation key cannot be watched."));
  EXPECT_FALSE(face.dictationProblemItem()->isEnabled());
}

// "Show notes folder" opens the folder the vault uses, with its "~" and
// its default resolved, not the raw setting.
TEST_F(MenuBarFaceTest, NotesFolderIsTheVaultsOwn) {
  UserDefaults::standard().set(QStringLiteral("vaultPath"), QStringLiteral("~/Notes"));
  EXPECT_EQ(face->vaultRoot(), QDir::homePath() + QStringLiteral("/Notes"));
  UserDefaults::standard().remove(QStringLiteral("vaultPath"));
  EXPECT_EQ(face->vaultRoot(), QDir::homePath() + QStringLiteral("/vault"));
}

// Nothing is offered to show before there is a folder: a new user's is made
// with the first note, and one whose drive is away comes back with it.
TEST_F(MenuBarFaceTest, TheNotesFolderIsOfferedOnlyWhileItIsThere) {
  const QString vault = test::makeTempFolder(QStringLiteral("home")) + QStringLiteral("/vault");
  face->vaultRoot = [vault] { return vault; };
  face->validateMenu();
  EXPECT_FALSE(face->vaultItem()->isEnabled());
  EXPECT_EQ(face->vaultItem()->text(), QStringLiteral("Show notes folder in Files"));
  ASSERT_TRUE(QDir().mkpath(vault));
  face->validateMenu();
  EXPECT_TRUE(face->vaultItem()->isEnabled());
}

TEST_F(MenuBarFaceTest, BlinksOnTheClock) {
  // Delay draw (8 s), the move's draw (a blink), the twice draw (a double blink).
  draws = {0.0, 0.5, 0.05};
  clock->advance(Milliseconds(7999));
  EXPECT_EQ(face->eyeOpen(), 1);
  clock->advance(Milliseconds(1));
  EXPECT_EQ(face->eyeOpen(), 0.55);
  const QImage open = MenuBarFace::drawFace(1, 0);
  const struct {
    int step;
    double eyeOpen;
  } frames[] = {{50, 0.15}, {50, 0}, {70, 0}, {60, 0.45}, {70, 1}, {120, 0.15}, {50, 0}, {80, 0.45}, {70, 1}};
  for (const auto& f : frames) {
    clock->advance(Milliseconds(f.step));
    EXPECT_EQ(face->eyeOpen(), f.eyeOpen);
    EXPECT_EQ(face->currentFace() == open, f.eyeOpen == 1);
  }
}

TEST_F(MenuBarFaceTest, GlancesOnTheClockAndRearms) {
  // Delay 15 s, a glance, to the right, next delay 8 s, then a single blink.
  draws = {1.0, 0.1, 0.9, 0.0, 0.5, 0.5};
  clock->advance(Milliseconds(14999));
  EXPECT_EQ(face->eyeOffset(), 0);
  clock->advance(Milliseconds(1));
  EXPECT_DOUBLE_EQ(face->eyeOffset(), 2.1);
  const struct {
    int step;
    double offset;
  } frames[] = {{80, 4.2}, {820, 4.2}, {100, 2.1}, {100, 0}};
  for (const auto& f : frames) {
    clock->advance(Milliseconds(f.step));
    EXPECT_DOUBLE_EQ(face->eyeOffset(), f.offset);
  }
  EXPECT_EQ(face->eyeOpen(), 1);
  clock->advance(Milliseconds(8000 - 1100 - 1));
  EXPECT_EQ(face->eyeOpen(), 1);
  clock->advance(Milliseconds(1));
  EXPECT_EQ(face->eyeOpen(), 0.55);
}

TEST_F(MenuBarFaceTest, StopsMovingOnceGone) {
  draws = {0.0, 0.5, 0.5};
  clock->advance(Milliseconds(8000));
  face.reset();
  EXPECT_EQ(clock->pendingTimerCount(), timersBeforeFace);
}

}  // namespace
}  // namespace brevio
