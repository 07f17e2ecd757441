#include "screen/ScreenFixture.h"
#include "screen/ScreenFrameSet.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace brevio {
namespace {

QStringList idsOf(const QList<ScreenFrame>& frames) {
  QStringList ids;
  for (const ScreenFrame& frame : frames) ids << frame.id;
  return ids;
}

TEST(LoadScreenFramesTest, ARecordingFindsItsSessionFolderAndKeepsTheStoredOrder) {
  test::ScreenSessionFixture session = test::makeScreenSession();
  // Stored order is not time order: the list shows what the index says.
  const QList<ScreenFrame> stored{
      session.addFrame(QStringLiteral("f0002-000300.png"), 30, QStringLiteral("Screen"), QStringLiteral("Roadmap"), Qt::darkBlue),
      session.addFrame(QStringLiteral("f0001-000050.png"), 5, QStringLiteral("Meeting window"), {}, Qt::darkGreen),
      session.addFrame(QStringLiteral("f0003-000610.png"), 61, QStringLiteral("Screen"), QStringLiteral("Budget"), Qt::darkRed)};
  session.writeIndex(stored);

  const auto loaded =
      loadScreenFrames(QStringLiteral("/somewhere/recordings/2024-05-01-0930-weekly.m4a"), session.root);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->directory, session.folder());
  EXPECT_EQ(idsOf(loaded->frames), idsOf(stored));
  EXPECT_EQ(loaded->frames[1].source, QStringLiteral("Meeting window"));
  EXPECT_EQ(loaded->frames[2].elapsed, 61);
  ASSERT_TRUE(loaded->imagePath(0));
  EXPECT_EQ(*loaded->imagePath(0), QDir(session.folder()).canonicalPath() + QStringLiteral("/f0002-000300.png"));
  EXPECT_FALSE(loaded->imagePath(3));
  EXPECT_FALSE(loaded->imagePath(-1));
}

TEST(LoadScreenFramesTest, NoListForMissingDamagedOrEmptyIndexesAndUnsafeNames) {
  test::ScreenSessionFixture session = test::makeScreenSession();
  const ScreenFrame frame =
      session.addFrame(QStringLiteral("f0001-000010.png"), 1, QStringLiteral("Screen"), QStringLiteral("x"), Qt::gray);
  const QString recording = QStringLiteral("/r/2024-05-01-0930-weekly.m4a");

  EXPECT_FALSE(loadScreenFrames(std::nullopt, session.root));
  EXPECT_FALSE(loadScreenFrames(recording, session.root)) << "no index yet";

  struct Case {
    const char* what;
    QByteArray index;
  };
  const QList<Case> damaged{{"empty array", "[]"},
                            {"not JSON", "[{\"id\": "},
                            {"an object", "{}"},
                            {"a record missing a key", "[{\"id\":\"f1\",\"elapsed\":1}]"},
                            {"empty file", ""}};
  for (const Case& c : damaged) {
    QFile index(session.folder() + QStringLiteral("/index.json"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write(c.index);
    index.close();
    EXPECT_FALSE(loadScreenFrames(recording, session.root)) << c.what;
  }

  // The same frames behind names that are no session id are never looked up.
  for (const QString& name : {QStringLiteral("weekly.sync"), QStringLiteral("week ly"), QStringLiteral("caf\u00e9")}) {
    test::ScreenSessionFixture other{session.root, name};
    other.writeIndex({frame});
    EXPECT_FALSE(loadScreenFrames(QStringLiteral("/r/") + name + QStringLiteral(".m4a"), session.root))
        << name.toStdString();
  }
  EXPECT_FALSE(loadScreenFrames(QStringLiteral("/r/") + QString(65, u'a') + QStringLiteral(".m4a"), session.root));
}

TEST(LoadScreenFramesTest, AFrameFileOutsideTheSessionFolderIsNeverReached) {
  test::ScreenSessionFixture session = test::makeScreenSession(QStringLiteral("rec-1"));
  ScreenFrame inside =
      session.addFrame(QStringLiteral("f0001-000010.png"), 1, QStringLiteral("Screen"), QStringLiteral("ok"), Qt::gray);
  // A picture beside the session folder, and a link inside it leading there.
  test::ScreenSessionFixture neighbour{session.root, QStringLiteral("rec-2")};
  neighbour.addFrame(QStringLiteral("secret.png"), 1, QStringLiteral("Screen"), QStringLiteral("other"), Qt::red);
  ASSERT_TRUE(QFile::link(neighbour.folder() + QStringLiteral("/secret.png"), session.folder() + QStringLiteral("/link.png")));

  QList<ScreenFrame> frames{inside};
  for (const QString& file : {QStringLiteral("../rec-2/secret.png"), neighbour.folder() + QStringLiteral("/secret.png"),
                              QStringLiteral("link.png"), QString()}) {
    ScreenFrame outside = inside;
    outside.id = QStringLiteral("f%1").arg(frames.size());
    outside.file = file;
    frames << outside;
  }
  session.writeIndex(frames);

  const auto loaded = loadScreenFrames(QStringLiteral("/r/rec-1.m4a"), session.root);
  ASSERT_TRUE(loaded);
  // The frames stay listed with their text; only their files are refused.
  ASSERT_EQ(loaded->frames.size(), 5);
  EXPECT_TRUE(loaded->imagePath(0));
  for (int i = 1; i < 5; ++i) EXPECT_FALSE(loaded->imagePath(i)) << loaded->frames[i].file.toStdString();
}

TEST(LoadScreenFramesTest, OnlyPicturesCountAsPictureFiles) {
  test::ScreenSessionFixture session = test::makeScreenSession(QStringLiteral("rec-3"));
  session.addFrame(QStringLiteral("f.png"), 1, QStringLiteral("Screen"), {}, Qt::gray);
  EXPECT_TRUE(isPictureFile(session.folder() + QStringLiteral("/f.png")));
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile file(session.folder() + u'/' + name);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
  };
  // A desktop entry or a script dressed up as a picture is not handed out.
  EXPECT_FALSE(isPictureFile(write(QStringLiteral("run.png"), "[Desktop Entry]\nType=Application\nExec=sh\n")));
  EXPECT_FALSE(isPictureFile(write(QStringLiteral("run.desktop"), "[Desktop Entry]\nType=Application\nExec=sh\n")));
  QFile::copy(session.folder() + QStringLiteral("/f.png"), session.folder() + QStringLiteral("/picture.sh"));
  EXPECT_FALSE(isPictureFile(session.folder() + QStringLiteral("/picture.sh")));
  EXPECT_FALSE(isPictureFile(session.folder() + QStringLiteral("/missing.png")));
  EXPECT_FALSE(isPictureFile(session.folder()));
}

}  // namespace
}  // namespace brevio
