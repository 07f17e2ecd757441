#include "platform/core/Crypto.h"
#include "ui/glass/LiquidGlassBakeCache.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace LiquidGlassBake;

QImage picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixelColor(x, y, QColor(x * 20 % 256, y * 30 % 256, 90, 255));
  return image;
}

QString pathFor(const QString& identity) { return QDir(cacheDirectory()).filePath(cacheFileName(identity)); }

QByteArray header(const char magic[4], quint32 version, quint32 width, quint32 height) {
  QByteArray bytes(magic, 4);
  char field[4];
  for (const quint32 value : {version, width, height}) {
    qToLittleEndian<quint32>(value, field);
    bytes.append(field, 4);
  }
  return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

class LiquidGlassBakeCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { QDir(cacheDirectory()).removeRecursively(); }
  void TearDown() override { QDir(cacheDirectory()).removeRecursively(); }
};

TEST_F(LiquidGlassBakeCacheTest, NamesAreTheIdentitysHashInHex) {
  const QString name = cacheFileName(QStringLiteral("596|97|18.00"));
  EXPECT_EQ(name, cacheFileName(QStringLiteral("596|97|18.00")));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}\\.blg$")).match(name).hasMatch()) << name.toStdString();
  EXPECT_EQ(cacheFileName(QStringLiteral("abc")),
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.blg"));
  const QStringList pairs = crypto::hexPairs(QByteArray::fromHex("00ff0a"));
  EXPECT_EQ(pairs, (QStringList{"00", "ff", "0a"}));
  EXPECT_TRUE(cacheDirectory().endsWith(QStringLiteral("Brevio/LiquidGlass/cache")));
}

TEST_F(LiquidGlassBakeCacheTest, AWrittenFileReadsBackPixelForPixel) {
  const QImage image = picture(13, 7);
  ASSERT_TRUE(writeCached(QStringLiteral("one"), image));
  EXPECT_EQ(QFileInfo(pathFor(QStringLiteral("one"))).size(), 16 + 4 * 13 * 7);
  QFile file(pathFor(QStringLiteral("one")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.read(16), header("BGLB", 1, 13, 7));
  const std::optional<QImage> read = readCached(QStringLiteral("one"));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, image);
  EXPECT_FALSE(readCached(QStringLiteral("two")));
}

TEST_F(LiquidGlassBakeCacheTest, DamagedFilesAreRefusedAndLeftInPlace) {
  ASSERT_TRUE(writeCached(QStringLiteral("good"), picture(3, 2)));
  QFile good(pathFor(QStringLiteral("good")));
  ASSERT_TRUE(good.open(QIODevice::ReadOnly));
  const QByteArray valid = good.readAll();
  const QByteArray pixels = valid.mid(16);
  struct Case {
    QByteArray bytes;
    const char* what;
  };
  const std::vector<Case> cases{
      {header("BGLB", 1, 3, 2), "a header alone"},
      {header("BGLB", 2, 3, 2) + pixels, "version 2"},
      {header("BGLB", 1, 0, 2) + pixels, "no width"},
      {header("BGLB", 1, 3, 0) + pixels, "no height"},
      {header("GLBB", 1, 3, 2) + pixels, "a foreign magic"},
      {valid.left(valid.size() - 1), "one byte short"},
      {valid + QByteArray(1, 'x'), "one byte long"},
      {header("BGLB", 1, 0xFFFFFFFFu, 0xFFFFFFFFu) + pixels, "a huge claim"},
      {header("BGLB", 1, 0x80000000u, 2) + pixels, "a width whose bytes overflow"},
      {header("BGLB", 1, 65536, 65536) + pixels, "sides beyond any bake"},
      {QByteArray("BGL"), "shorter than a header"},
  };
  for (const Case& c : cases) {
    writeFile(pathFor(QStringLiteral("bad")), c.bytes);
    EXPECT_FALSE(readCached(QStringLiteral("bad"))) << c.what;
    EXPECT_TRUE(QFile::exists(pathFor(QStringLiteral("bad")))) << c.what;
  }
}

TEST_F(LiquidGlassBakeCacheTest, ReadingMakesAFileTheMostRecentlyUsed) {
  ASSERT_TRUE(writeCached(QStringLiteral("old"), picture(2, 2)));
  QFile old(pathFor(QStringLiteral("old")));
  ASSERT_TRUE(old.open(QIODevice::ReadWrite));
  ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTimeUtc().addDays(-3), QFileDevice::FileModificationTime));
  old.close();
  ASSERT_TRUE(readCached(QStringLiteral("old")));
  EXPECT_GT(QFileInfo(pathFor(QStringLiteral("old"))).lastModified(), QDateTime::currentDateTimeUtc().addSecs(-60));
}

TEST_F(LiquidGlassBakeCacheTest, TheTwentyFirstWriteRemovesTheOldestAndSparesOtherFiles) {
  writeFile(QDir(cacheDirectory()).filePath(QStringLiteral("notes.txt")), "keep me");
  for (int i = 0; i < 20; ++i) {
    const QString identity = QStringLiteral("bake %1").arg(i);
    ASSERT_TRUE(writeCached(identity, picture(2, 2)));
    QFile file(pathFor(identity));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-1000 + i), QFileDevice::FileModificationTime);
  }
  EXPECT_EQ(QDir(cacheDirectory()).entryList({QStringLiteral("*.blg")}).size(), 20);
  ASSERT_TRUE(writeCached(QStringLiteral("bake 20"), picture(2, 2)));
  EXPECT_EQ(QDir(cacheDirectory()).entryList({QStringLiteral("*.blg")}).size(), 20);
  EXPECT_FALSE(QFile::exists(pathFor(QStringLiteral("bake 0"))));
  EXPECT_TRUE(QFile::exists(pathFor(QStringLiteral("bake 1"))));
  EXPECT_TRUE(QFile::exists(QDir(cacheDirectory()).filePath(QStringLiteral("notes.txt"))));
}

}  // namespace
}  // namespace brevio
