#include "recording/CafFile.h"
#include "recording/MeetingRecovery.h"

#include "platform/core/Log.h"
#include "support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <vector>

namespace brevio {
namespace {

std::vector<float> ramp(size_t count) {
  std::vector<float> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = float(i % 100) / 200.0f;
  return samples;
}

// Run only as child processes of the tests below: the file-size limit is the
// whole process's.
TEST(FailingDiskChild, DISABLED_AHalfWrittenChunkIsCutBack) {
  const QString path = test::makeTempFolder(QStringLiteral("caf")) + QStringLiteral("/mix.caf");
  QString error;
  auto writer = CafWriter::create(path, &error);
  ASSERT_TRUE(writer) << error.toStdString();
  ASSERT_TRUE(writer->append(ramp(10), &error));
  const qint64 before = QFileInfo(path).size();

  test::limitFileSizeTo(before + 501);  // room for half a chunk, and an odd byte
  EXPECT_FALSE(writer->append(ramp(1000), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(QFileInfo(path).size(), before) << "the half-written chunk is cut away";

  test::limitFileSizeTo(-1);
  ASSERT_TRUE(writer->append(ramp(20), &error)) << error.toStdString();
  writer->close();
  const auto samples = readCafTrack(path);
  ASSERT_TRUE(samples);
  EXPECT_EQ(samples->size(), 30u) << "the next append lines up with the last whole one";
}

TEST(FailingDiskChild, DISABLED_TheInsuranceSaysWhenItStopsPersisting) {
  const auto recovery = MeetingRecovery::create(QDateTime::currentDateTimeUtc(), QStringLiteral("Full disk"), {},
                                                MeetingEngine::whisper);
  ASSERT_TRUE(recovery);
  recovery->drainNow();
  LogCapture log;
  test::limitFileSizeTo(QFileInfo(recovery->sessionDir() + QStringLiteral("/mix.caf")).size() + 100);
  recovery->append(ramp(16000), ramp(16000), ramp(16000));
  recovery->drainNow();
  test::limitFileSizeTo(-1);
  EXPECT_TRUE(log.contains(QStringLiteral("insurance audio append stopped persisting:")));
}

TEST(FailingDisk, CafAndInsuranceWritesOnAFullDisk) {
  for (const QString& child : {QStringLiteral("FailingDiskChild.DISABLED_AHalfWrittenChunkIsCutBack"),
                               QStringLiteral("FailingDiskChild.DISABLED_TheInsuranceSaysWhenItStopsPersisting")}) {
    const test::ChildRun run = test::runTestInChild(child);
    EXPECT_TRUE(run.passed) << child.toStdString() << "\n" << run.output.toStdString();
  }
}

}  // namespace
}  // namespace brevio
