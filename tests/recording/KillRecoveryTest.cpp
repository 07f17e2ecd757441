#include "recording/MeetingRecovery.h"

#include "RecordingTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>

namespace brevio {
namespace {

class KillRecovery : public test::FreshDataFolder {};

TEST_F(KillRecovery, AudioOfAKilledRecordingIsRecoveredAtTheNextLaunch) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("XDG_DATA_HOME"), qEnvironmentVariable("XDG_DATA_HOME"));
  child.setProcessEnvironment(environment);
  child.start(QStringLiteral(BREVIO_INSURANCE_CHILD), {});
  ASSERT_TRUE(child.waitForStarted(10000));

  long written = 0;
  while (written < 60) {
    if (!child.canReadLine() && !child.waitForReadyRead(20000)) break;
    while (child.canReadLine()) {
      const QByteArray line = child.readLine().trimmed();
      if (line.startsWith("written ")) written = line.mid(8).toLong();
    }
  }
  ASSERT_GE(written, 60) << child.readAllStandardError().toStdString();
  ::kill(pid_t(child.processId()), SIGKILL);
  ASSERT_TRUE(child.waitForFinished(10000));
  EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

  const auto found = MeetingRecovery::unfinishedSession();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->meta.title, QStringLiteral("Child"));
  EXPECT_TRUE(found->meta.transcript.startsWith(QStringLiteral("chunk ")));
  const auto audio = MeetingRecovery::loadAudio(found->folder);
  ASSERT_TRUE(audio);
  // Everything the child saw on disk is back, sample for sample, and the
  // tracks stay whole frames in step with each other.
  ASSERT_GE(audio->mix.size(), size_t(written) * 1600);
  for (size_t i = 0; i < audio->mix.size(); ++i) {
    const float expected = float(long(i) % 20000) / 20000.0f - 0.5f;
    ASSERT_NEAR(audio->mix[i], expected, 1.0 / 32000) << "sample " << i;
  }
  ASSERT_GE(audio->mic.size(), size_t(written) * 1600);
  ASSERT_TRUE(audio->system);
  EXPECT_GE(audio->system->size(), size_t(written) * 1600);
  EXPECT_NEAR(audio->system->front(), 0.125f, 1e-4);
}

}  // namespace
}  // namespace brevio
