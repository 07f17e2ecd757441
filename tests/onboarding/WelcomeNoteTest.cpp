#include "onboarding/WelcomeNote.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QThread>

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
