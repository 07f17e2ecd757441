#include "onboarding/ProbeChime.h"

#include "audio/WavePlayer.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace brevio {
namespace {

quint32 u32(const QByteArray& bytes, int at) {
  return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData() + at));
}
quint16 u16(const QByteArray& bytes, int at) {
  return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(bytes.constData() + at));
}
qint16 sample(const QByteArray& wave, int index) { return qint16(u16(wave, 44 + 2 * index)); }

TEST(ProbeChime, IsA75014ByteMonoSixteenBitWaveAt44100Hertz) {
  const QByteArray wave = probeChimeWave();
  ASSERT_EQ(wave.size(), 75014);
  EXPECT_EQ(wave.left(4), QByteArray("RIFF"));
  EXPECT_EQ(u32(wave, 4), 75006u);
  EXPECT_EQ(wave.mid(8, 8), QByteArray("WAVEfmt "));
  EXPECT_EQ(u32(wave, 16), 16u);
  EXPECT_EQ(u16(wave, 20), 1);
  EXPECT_EQ(u16(wave, 22), 1);
  EXPECT_EQ(u32(wave, 24), 44100u);
  EXPECT_EQ(u32(wave, 28), 88200u);
  EXPECT_EQ(u16(wave, 32), 2);
  EXPECT_EQ(u16(wave, 34), 16);
  EXPECT_EQ(wave.mid(36, 4), QByteArray("data"));
  EXPECT_EQ(u32(wave, 40), 74970u);
  // The same bytes every time; the decoder reads back what was written.
  EXPECT_EQ(probeChimeWave(), wave);
  const std::optional<WaveSamples> decoded = decodePcmWave(wave);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->sampleRate, 44100);
  EXPECT_EQ(decoded->channels, 1);
  EXPECT_EQ(decoded->samples.size(), 37485u);
}

TEST(ProbeChime, StartsFromSilenceAndHoldsOnlyTheFirstNoteBeforeTheSecond) {
  const QByteArray wave = probeChimeWave();
  EXPECT_EQ(sample(wave, 0), 0);
  // 10 ms in, the first note alone: 0.16 sin(2π 523.25 t) env(t), truncated.
  const double t = 441.0 / 44100.0;
  const double first = 0.16 * std::sin(2 * M_PI * 523.25 * t) * std::min(1.0, t / 0.015) * std::exp(-4.2 * t);
  EXPECT_EQ(sample(wave, 441), qint16(std::trunc(double(float(first)) * 32767.0)));
  // At 5,292 the second note starts from silence too: no jump in the sum.
  const double at = 5292.0 / 44100.0;
  const double only = 0.16 * std::sin(2 * M_PI * 523.25 * at) * std::exp(-4.2 * at);
  EXPECT_EQ(sample(wave, 5292), qint16(std::trunc(double(float(only)) * 32767.0)));
  int peak = 0;
  for (int i = 0; i < 37485; ++i) peak = std::max(peak, std::abs(int(sample(wave, i))));
  EXPECT_LT(peak, 32767 * 0.3);
  EXPECT_GT(peak, 32767 * 0.1);
}

TEST(ProbeChime, OtherBytesAreNoWaveToPlay) {
  EXPECT_FALSE(decodePcmWave(QByteArray("RIFF")));
  QByteArray eightBit = probeChimeWave();
  eightBit[34] = 8;
  EXPECT_FALSE(decodePcmWave(eightBit));
  QByteArray cut = probeChimeWave().left(1000);
  EXPECT_FALSE(decodePcmWave(cut));
}

}  // namespace
}  // namespace brevio
