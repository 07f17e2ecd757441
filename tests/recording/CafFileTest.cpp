#include "recording/CafFile.h"

#include "platform/core/FileSafety.h"

#include "RecordingTestSupport.h"
#include "support/TestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::makeTempFolder;
using test::readBytes;
using test::writeBytes;

constexpr int kHeaderBytes = 68;

TEST(CafFile, RoundTripsSamplesThroughSixteenBits) {
  const QString path = makeTempFolder() + QStringLiteral("/track.caf");
  auto writer = CafWriter::create(path);
  ASSERT_TRUE(writer);
  const std::vector<float> first = test::ramp(1000);
  const std::vector<float> second{1.0f, -1.0f, 2.0f, -3.0f, 0.0f};
  ASSERT_TRUE(writer->append(first));
  ASSERT_TRUE(writer->append(second));
  EXPECT_EQ(writer->frames(), 1005);
  writer->close();

  EXPECT_EQ(permissionBits(path), 0600);
  const auto samples = readCafTrack(path);
  ASSERT_TRUE(samples);
  ASSERT_EQ(samples->size(), 1005u);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_NEAR((*samples)[i], first[i], 1.0 / 32767) << i;
  // Out-of-range input is clamped, never wrapped around.
  EXPECT_NEAR((*samples)[1000], 1.0, 1e-4);
  EXPECT_NEAR((*samples)[1001], -1.0, 1e-4);
  EXPECT_NEAR((*samples)[1002], 1.0, 1e-4);
  EXPECT_NEAR((*samples)[1003], -1.0, 1e-4);
  EXPECT_EQ((*samples)[1004], 0.0f);
}

// What a 16-bit source gave (every step of 1/32768) comes back exactly: the
// writer's scale is the reader's.
TEST(CafFile, SixteenBitStepsComeBackUnchanged) {
  const QString path = makeTempFolder() + QStringLiteral("/steps.caf");
  auto writer = CafWriter::create(path);
  ASSERT_TRUE(writer);
  std::vector<float> steps;
  for (int step = -32768; step <= 32767; step += 7) steps.push_back(float(step) / 32768.0f);
  steps.push_back(32767.0f / 32768.0f);
  ASSERT_TRUE(writer->append(steps));
  writer->close();
  const auto samples = readCafTrack(path);
  ASSERT_TRUE(samples);
  ASSERT_EQ(samples->size(), steps.size());
  int moved = 0;
  for (size_t i = 0; i < steps.size(); ++i) moved += (*samples)[i] != steps[i] ? 1 : 0;
  EXPECT_EQ(moved, 0) << "of " << steps.size() << " samples";
}

TEST(CafFile, AnOpenFileReadsUpToItsLastWholeSample) {
  // What a killed writer leaves: the data size still open (-1) and, at
  // worst, half a sample at the end.
  const QString path = makeTempFolder() + QStringLiteral("/open.caf");
  auto writer = CafWriter::create(path);
  ASSERT_TRUE(writer->append(test::ramp(300)));
  const QByteArray bytes = readBytes(path);
  writer.reset();
  ASSERT_EQ(bytes.size(), kHeaderBytes + 600);
  // The size field of the data chunk is still -1 while the writer is open.
  EXPECT_EQ(bytes.mid(56, 8), QByteArray(8, '\xff'));

  writeBytes(path, bytes.left(kHeaderBytes + 401));
  const auto info = inspectCaf(path);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->frames, 200);
  EXPECT_EQ(info->sampleRate, 16000.0);
  EXPECT_EQ(info->channels, 1);
  ASSERT_EQ(readCafTrack(path)->size(), 200u);
}

TEST(CafFile, ClosingSettlesTheDataSize) {
  const QString path = makeTempFolder() + QStringLiteral("/closed.caf");
  auto writer = CafWriter::create(path);
  ASSERT_TRUE(writer->append(test::ramp(10)));
  writer->close();
  const QByteArray bytes = readBytes(path);
  EXPECT_EQ(bytes.mid(56, 8), QByteArray::fromHex("0000000000000018"));  // edit count + 20 bytes
  // Bytes appended later by something else are not part of the audio.
  writeBytes(path, bytes + QByteArray(8, '\x7f'));
  EXPECT_EQ(inspectCaf(path)->frames, 10);
}

TEST(CafFile, AnEmptyTrackIsAbsentWhenRead) {
  const QString path = makeTempFolder() + QStringLiteral("/empty.caf");
  CafWriter::create(path)->close();
  ASSERT_TRUE(inspectCaf(path));
  EXPECT_EQ(inspectCaf(path)->frames, 0);
  EXPECT_FALSE(readCafTrack(path));
}

TEST(CafFile, RefusesFilesThatAreNotLinearPcmCaf) {
  const QString folder = makeTempFolder();
  auto valid = CafWriter::create(folder + QStringLiteral("/valid.caf"));
  valid->append(test::ramp(4));
  valid->close();
  const QByteArray good = readBytes(folder + QStringLiteral("/valid.caf"));

  QByteArray wrongFormat = good;
  wrongFormat.replace(28, 4, "aac ");
  QByteArray zeroChannels = good;
  zeroChannels.replace(44, 4, QByteArray::fromHex("00000000"));
  QByteArray oddBits = good;
  oddBits.replace(48, 4, QByteArray::fromHex("0000000c"));
  QByteArray hugeChunk = good;  // a chunk before the data that claims more than the file holds
  hugeChunk.insert(8, QByteArray::fromHex("66726565") + QByteArray::fromHex("7fffffffffffffff"));

  const std::vector<std::pair<const char*, QByteArray>> cases{
      {"empty", QByteArray()},
      {"short", good.left(10)},
      {"wrong magic", QByteArray("RIFF") + good.mid(4)},
      {"no data chunk", good.left(52)},
      {"wrong format", wrongFormat},
      {"no channels", zeroChannels},
      {"12-bit samples", oddBits},
      {"oversized chunk", hugeChunk},
  };
  for (const auto& [name, bytes] : cases) {
    const QString path = folder + QStringLiteral("/bad.caf");
    writeBytes(path, bytes);
    EXPECT_FALSE(inspectCaf(path)) << name;
    EXPECT_FALSE(readCafTrack(path)) << name;
  }
  EXPECT_FALSE(readCafTrack(folder + QStringLiteral("/missing.caf")));
}

TEST(CafFile, OtherToolsReadOurTracksAndWeReadTheirs) {
  const QString ffmpeg = test::tool("ffmpeg");
  const QString ffprobe = test::tool("ffprobe");
  if (const std::string missing = test::missingPrograms({{"ffmpeg", "ffmpeg"}, {"ffprobe", "ffmpeg"}}); !missing.empty()) FAIL() << missing;
  const QString folder = makeTempFolder();

  // Ours, left open as a crash would leave it.
  const QString ours = folder + QStringLiteral("/ours.caf");
  auto writer = CafWriter::create(ours);
  writer->append(std::vector<float>(16000, 0.25f));
  QProcess probe;
  probe.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                        QStringLiteral("stream=sample_rate,channels,codec_name"), QStringLiteral("-of"),
                        QStringLiteral("csv=p=0"), ours});
  ASSERT_TRUE(probe.waitForFinished(30000));
  EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("pcm_s16le,16000,1"));

  // Its 16-bit steps are the ones we meant: a quarter is 8192 of 32768.
  QProcess decode;
  decode.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), ours, QStringLiteral("-f"),
                        QStringLiteral("s16le"), QStringLiteral("-")});
  ASSERT_TRUE(decode.waitForFinished(30000));
  const QByteArray pcm = decode.readAllStandardOutput();
  ASSERT_GE(pcm.size(), 2);
  EXPECT_EQ(int16_t(uint8_t(pcm[0]) | (uint8_t(pcm[1]) << 8)), 8192);

  // Theirs: big-endian 32-bit float in stereo.
  const QString theirs = folder + QStringLiteral("/theirs.caf");
  QProcess make;
  make.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                      QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=16000:duration=0.5"),
                      QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("pcm_f32be"),
                      theirs});
  ASSERT_TRUE(make.waitForFinished(30000));
  ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
  const auto samples = readCafTrack(theirs);
  ASSERT_TRUE(samples);
  EXPECT_EQ(samples->size(), 8000u);
  float peak = 0;
  for (float sample : *samples) peak = std::max(peak, std::abs(sample));
  EXPECT_GT(peak, 0.05f);
  EXPECT_LE(peak, 1.0f);
}

}  // namespace
}  // namespace brevio
