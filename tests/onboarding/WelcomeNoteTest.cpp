#include "onboarding/WelcomeNote.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <memory>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(WelcomeNote, AStepIsRecordedOnceAndAnnouncedOnTheMainThreadOnce) {
  const QString key = WelcomeNote::doneKey(WelcomeNote::Step::connectAgent);
  EXPECT_EQ(key, QStringLiteral("welcomeNote.done.connectAgent"));
  UserDefaults::standard().remove(key);
  int announced = 0;
  bool onMainThread = true;
  const QMetaObject::Connection connection = QObject::connect(
      &NotificationCenter::shared(), &NotificationCenter::posted, [&](const QString& name, const QVariant&) {
        if (name != QLatin1String("brevioWelcomeNoteChanged")) return;
        ++announced;
        onMainThread = onMainThread && QThread::currentThread() == qApp->thread();
      });
  QThread* worker = QThread::create([] { WelcomeNote::markDone(WelcomeNote::Step::connectAgent); });
  worker->start();
  worker->wait();
  delete worker;
  WelcomeNote::markDone(WelcomeNote::Step::connectAgent);
  EXPECT_EQ(announced, 0);  // asynchronously, not from inside the call
  QCoreApplication::processEvents();
  QObject::disconnect(connection);
  EXPECT_TRUE(UserDefaults::standard().boolean(key));
  EXPECT_EQ(announced, 1);
  EXPECT_TRUE(onMainThread);
}

}  // namespace
}  // namespace brevio

namespace brevio {
namespace {

class WelcomeNoteFlags : public ::testing::Test {
 protected:
  void SetUp() override {
    // In the test's own home, which goes with the process: in the shared
    // temporary folder the defaults' lock files and the other copy stayed.
    path = QDir(test::makeTempFolder(QStringLiteral("welcome"))).filePath(QStringLiteral("welcome.json"));
    defaults = std::make_unique<UserDefaults>(path);
    UserDefaults::overrideStandard(defaults.get());
  }
  void TearDown() override {
    UserDefaults::overrideStandard(nullptr);
    QFile::remove(path);
  }
  QString path;
  std::unique_ptr<UserDefaults> defaults;
};

TEST_F(WelcomeNoteFlags, TheFirstLoadDecidesEligibilityForGood) {
  EXPECT_FALSE(WelcomeNote::exampleNote(*defaults));  // undecided
  WelcomeNote::setEligibilityOnce(0, *defaults);
  WelcomeNote::setEligibilityOnce(5, *defaults);
  EXPECT_TRUE(WelcomeNote::exampleNote(*defaults));
  WelcomeNote::remove();
  EXPECT_FALSE(WelcomeNote::exampleNote(*defaults));

  UserDefaults other(path + QStringLiteral(".other"));
  WelcomeNote::setEligibilityOnce(3, other);
  WelcomeNote::setEligibilityOnce(0, other);
  EXPECT_FALSE(WelcomeNote::exampleNote(other));
  QFile::remove(path + QStringLiteral(".other"));
}

TEST_F(WelcomeNoteFlags, TheNoteReadsItsChecklistWithTheHoldKeysName) {
  const MeetingNote blank = WelcomeNote::makeNote({}, QStringLiteral("Right Control"));
  EXPECT_EQ(blank.id, QStringLiteral("tavlin-example:welcome"));
  EXPECT_EQ(blank.title, QStringLiteral("Welcome to Tavlin"));
  EXPECT_EQ(blank.body,
            QStringLiteral("# Welcome to Tavlin\n\n## Summary\n") + blank.summary +
                QStringLiteral("\n\n## Action items\n- [ ] Record your first call\n"
                               "- [ ] Hold Right Control to dictate into any app\n"
                               "- [ ] Connect Claude Code or Codex"));
  EXPECT_FALSE(blank.date);
  EXPECT_TRUE(blank.tags.isEmpty());
  EXPECT_TRUE(blank.attendees.isEmpty());
  const MeetingNote done = WelcomeNote::makeNote(
      {WelcomeNote::Step::connectAgent, WelcomeNote::Step::recordCall}, QStringLiteral("fn"));
  EXPECT_TRUE(done.body.endsWith(QStringLiteral("- [x] Record your first call\n- [ ] Hold fn to dictate into any app\n"
                                                "- [x] Connect Claude Code or Codex")));
}

TEST_F(WelcomeNoteFlags, TwoThreadsTickingOneStepAtOnceAnnounceItOnce) {
  QCoreApplication::processEvents();  // what earlier ticks still had queued is not counted
  int announced = 0;
  const QMetaObject::Connection connection = QObject::connect(
      &NotificationCenter::shared(), &NotificationCenter::posted, [&](const QString& name, const QVariant&) {
        if (name == QLatin1String("brevioWelcomeNoteChanged")) ++announced;
      });
  for (int round = 0; round < 20; ++round) {
    defaults->remove(WelcomeNote::doneKey(WelcomeNote::Step::dictate));
    QThread* first = QThread::create([] { WelcomeNote::markDone(WelcomeNote::Step::dictate); });
    QThread* second = QThread::create([] { WelcomeNote::markDone(WelcomeNote::Step::dictate); });
    first->start();
    second->start();
    first->wait();
    second->wait();
    delete first;
    delete second;
  }
  QCoreApplication::processEvents();
  QObject::disconnect(connection);
  EXPECT_EQ(announced, 20);
  EXPECT_EQ(WelcomeNote::doneSteps(*defaults), QSet<WelcomeNote::Step>{WelcomeNote::Step::dictate});
}

}  // namespace
}  // namespace brevio
