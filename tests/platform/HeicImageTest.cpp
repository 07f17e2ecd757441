#include "platform/media/HeicImage.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace brevio {
namespace {

QImage picture() {
  QImage image(321, 199, QImage::Format_RGB32);  // odd sizes: the codec pads
  image.fill(QColor(30, 120, 200));
  QPainter(&image).fillRect(0, 0, 160, 199, QColor(240, 200, 40));
  return image;
}

bool near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) < 16 && std::abs(a.green() - b.green()) < 16 && std::abs(a.blue() - b.blue()) < 16;
}

TEST(HeicImage, RoundTripKeepsSizeAndColours) {
  const std::optional<QByteArray> encoded = encodeHeic(picture(), 0.6);
  ASSERT_TRUE(encoded);
  EXPECT_TRUE(looksLikeHeif(*encoded));
  const QImage decoded = decodeHeic(*encoded);
  ASSERT_EQ(decoded.size(), QSize(321, 199));
  EXPECT_TRUE(near(decoded.pixelColor(40, 100), QColor(240, 200, 40)));
  EXPECT_TRUE(near(decoded.pixelColor(280, 100), QColor(30, 120, 200)));
}

TEST(HeicImage, BytesThatAreNoHeicDecodeToNothing) {
  EXPECT_TRUE(decodeHeic(QByteArray()).isNull());
  EXPECT_TRUE(decodeHeic(QByteArray("\0\0\0\x18" "ftypheic" "garbage garbage", 27)).isNull());
  EXPECT_FALSE(encodeHeic(QImage(), 0.6));
}

TEST(HeicImage, ReadPictureReadsHeicAndWhatQtReads) {
  QTemporaryDir dir;
  QFile heic(dir.filePath(QStringLiteral("frame.heic")));
  ASSERT_TRUE(heic.open(QIODevice::WriteOnly));
  heic.write(*encodeHeic(picture(), 0.6));
  heic.close();
  EXPECT_EQ(readPicture(heic.fileName()).size(), QSize(321, 199));
  EXPECT_EQ(readPicture(heic.fileName(), QSize(160, 100)).size(), QSize(161, 100));
  ASSERT_TRUE(picture().save(dir.filePath(QStringLiteral("frame.png"))));
  EXPECT_EQ(readPicture(dir.filePath(QStringLiteral("frame.png"))).size(), QSize(321, 199));
  EXPECT_TRUE(readPicture(dir.filePath(QStringLiteral("missing.heic"))).isNull());
}

}  // namespace
}  // namespace brevio
