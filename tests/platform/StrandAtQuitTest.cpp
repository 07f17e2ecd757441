// A strand whose work, awaited from the main thread, ends while the process
// tears itself down (the user quit while it ran): handing the result back
// must not touch the application object, which is gone by then.

#include "platform/core/SerialExecutor.h"

#include "support/TestSupport.h"

#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace brevio {
namespace {

QSemaphore g_workBegan;
QSemaphore g_workMayEnd;
QSemaphore g_workEnded;

// Runs after the application object is gone: only then may the work end.
// Bounded only so that a child that never gets there still ends.
void endTheWorkDuringTheEnd() {
  g_workMayEnd.release();
  if (!g_workEnded.tryAcquire(1, 60000)) std::fputs("the work never ended\n", stderr);
  // Handing the result back follows within this.
  QThread::msleep(300);
}

TEST(StrandAtQuitChild, DISABLED_EndsWhileWorkRuns) {
  // Never destroyed, as the app's strands.
  static auto* strand = new SerialExecutor(QStringLiteral("in.corvellan.Brevio.test-strand"));
  std::atexit(endTheWorkDuringTheEnd);
  // Started and left, as work under way when the user quits.
  (void)strand->run([] {
    g_workBegan.release();
    g_workMayEnd.acquire();
    g_workEnded.release();
    return 1;
  });
  // Once the application object is gone the strand takes no new work; this
  // work is under way before.
  ASSERT_TRUE(g_workBegan.tryAcquire(1, 60000));
}

TEST(StrandAtQuit, WorkThatEndsAfterTheApplicationIsGoneLetsTheProcessEndCleanly) {
  const test::ChildRun run = test::runTestInChild(QStringLiteral("StrandAtQuitChild.DISABLED_EndsWhileWorkRuns"));
  EXPECT_TRUE(run.passed) << run.output.toStdString();
  EXPECT_FALSE(run.output.contains(QStringLiteral("the work never ended"))) << run.output.toStdString();
}

}  // namespace
}  // namespace brevio
