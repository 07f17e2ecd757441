#include "app/QuitCause.h"
#include "app/UnixSignals.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace brevio {
namespace {

// Starts `sleep 30`, and waits until it runs as itself: a started process
// may not have replaced this program's image yet.
bool startSleeper(QProcess& sleeper) {
  sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
  if (!sleeper.waitForStarted()) return false;
  for (int i = 0; i < 500; ++i) {
    if (QuitCause::commandLineOf(sleeper.processId()).endsWith(QStringLiteral("sleep 30"))) return true;
    sleeper.waitForFinished(10);
  }
  return false;
}

TEST(QuitCause, NamesTheSignalAndItsSender) {
  struct Case {
    QuitCause::SignalSender sender;
    QString command;
    QString text;
  };
  const Case cases[] = {
      {{SIGTERM, 4242, 1000}, QStringLiteral("timeout 60 tavlin"),
       QStringLiteral("SIGTERM from process 4242 (timeout 60 tavlin), user 1000")},
      {{SIGINT, 17, 0}, QString(), QStringLiteral("SIGINT from process 17, user 0")},
      {{SIGHUP, 0, 0}, QString(), QStringLiteral("SIGHUP")},
  };
  for (const Case& c : cases) EXPECT_EQ(QuitCause::signalText(c.sender, c.command), c.text) << c.text.toStdString();
  EXPECT_EQ(QuitCause::terminateText(99, QStringLiteral("tavlin")), QStringLiteral("a terminate message from process 99 (tavlin)"));
  EXPECT_EQ(QuitCause::terminateText(0, QString()), QStringLiteral("a terminate message"));
}

TEST(QuitCause, ReadsAProcesssCommandLine) {
  QProcess sleeper;
  ASSERT_TRUE(startSleeper(sleeper)) << QuitCause::commandLineOf(sleeper.processId()).toStdString();
  sleeper.kill();
  sleeper.waitForFinished();
  EXPECT_EQ(QuitCause::commandLineOf(sleeper.processId()), QString()) << "a process that is gone has none";
}

// The handler's record crosses to the event loop whole.
TEST(UnixSignals, ARecordCrossesThePipeWhole) {
  int pipe[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pipe), 0);
  writeSignalRecord(pipe[1], SignalRecord{SIGHUP, 321, 1000});
  const std::optional<SignalRecord> record = readSignalRecord(pipe[0]);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->signal, SIGHUP);
  EXPECT_EQ(record->pid, 321);
  EXPECT_EQ(record->uid, 1000u);
  ::close(pipe[1]);
  EXPECT_FALSE(readSignalRecord(pipe[0])) << "no record when the pipe holds none";
  ::close(pipe[0]);
}

TEST(QuitCause, TellsACopyForAnotherHome) {
  struct Case {
    const char* name;
    bool otherHome;
  };
  for (const Case& c : {Case{"same home", false}, Case{"another home", true}}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (c.otherHome) {
      environment.insert(QStringLiteral("HOME"), QStringLiteral("/tmp/another-home"));
      environment.remove(QStringLiteral("XDG_DATA_HOME"));
    }
    QProcess sleeper;
    sleeper.setProcessEnvironment(environment);
    ASSERT_TRUE(startSleeper(sleeper));
    EXPECT_EQ(QuitCause::keepsAnotherDataFolder(sleeper.processId()), c.otherHome) << c.name;
    sleeper.kill();
    sleeper.waitForFinished();
  }
  EXPECT_FALSE(QuitCause::keepsAnotherDataFolder(0)) << "an unknown sender is not refused";
}

}  // namespace
}  // namespace brevio
