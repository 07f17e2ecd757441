#include "screen/ScreenContextStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace brevio {
namespace {

const QDateTime kNow(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

ScreenFrame frameAt(int number, const QDateTime& observed) {
  ScreenFrame frame;
  frame.id = QStringLiteral("f%1-000100").arg(number, 4, 10, QLatin1Char('0'));
  frame.elapsed = 10;
  frame.observedAt = observed;
  frame.source = QStringLiteral("Screen");
  frame.ocr = QStringLiteral("Budget");
  frame.description = QStringLiteral("Budget");
  frame.describedBy = QStringLiteral("ocr");
  frame.file = frame.id + QStringLiteral(".heic");
  return frame;
}

QByteArray read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void setModified(const QString& path, const QDateTime& when) {
  const QByteArray name = QFile::encodeName(path);
  utimbuf times{time_t(when.toSecsSinceEpoch()), time_t(when.toSecsSinceEpoch())};
  ASSERT_EQ(utime(name.constData(), &times), 0);
}

TEST(ScreenContextStore, SafeSessionIds) {
  for (const char* safe : {"abc-DEF_09", "a", "2024-05-01-093000"}) EXPECT_TRUE(isSafeSessionId(QString::fromUtf8(safe))) << safe;
  for (const QString& unsafe : {QStringLiteral("a.b"), QStringLiteral("a b"), QStringLiteral("caf\u00e9"), QString(),
                                QString(65, u'a'), QStringLiteral("../x"), QStringLiteral("a/b")})
    EXPECT_FALSE(isSafeSessionId(unsafe)) << unsafe.toStdString();
  EXPECT_TRUE(isSafeSessionId(QString(64, u'a')));
}

TEST(ScreenContextStore, FirstFrameCreatesTheFolderMarkerImageAndIndex) {
  QTemporaryDir root;
  EXPECT_FALSE(ScreenContextStore::open(QStringLiteral("a/b"), std::nullopt, root.path()));
  auto store = ScreenContextStore::open(QStringLiteral("meeting-1"), QStringLiteral("agent-7"), root.path());
  ASSERT_TRUE(store);
  const QString dir = root.path() + QStringLiteral("/meeting-1");
  EXPECT_FALSE(QFileInfo::exists(dir)) << "opening creates nothing";

  ASSERT_FALSE(store->append(frameAt(1, kNow), "image-1"));
  EXPECT_EQ(QFileInfo(dir).permissions() & QFile::ReadOther, 0);
  EXPECT_EQ(read(dir + QStringLiteral("/.agent-session")), "agent-7");
  EXPECT_EQ(read(dir + QStringLiteral("/f0001-000100.heic")), "image-1");
  const QByteArray index = read(dir + QStringLiteral("/index.json"));
  EXPECT_EQ(decodeScreenFrames(index).value_or(QList<ScreenFrame>()), QList<ScreenFrame>{frameAt(1, kNow)});
  // Sorted keys, ISO dates to the second.
  EXPECT_LT(index.indexOf("describedBy"), index.indexOf("description"));
  EXPECT_TRUE(index.contains("\"2026-03-02T09:00:00Z\""));

  QFile::remove(dir + QStringLiteral("/.agent-session"));
  ASSERT_FALSE(store->append(frameAt(2, kNow), "image-2"));
  EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/.agent-session"))) << "only the first frame writes it";

  store->setAgentSession(std::nullopt);
  EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/.agent-session")));
  store->setAgentSession(QStringLiteral("agent-8"));
  EXPECT_EQ(read(dir + QStringLiteral("/.agent-session")), "agent-8");
}

TEST(ScreenContextStore, ImageNamesThatLeaveTheFolderAreRefused) {
  QTemporaryDir root;
  auto store = ScreenContextStore::open(QStringLiteral("s"), std::nullopt, root.path());
  ScreenFrame frame = frameAt(1, kNow);
  frame.file = QStringLiteral("../escape.heic");
  EXPECT_TRUE(store->append(frame, "x"));
  EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/escape.heic")));
}

TEST(ScreenContextStore, UpdateReplacesKnownFramesOnlyAndDiscardEndsTheStore) {
  QTemporaryDir root;
  auto store = ScreenContextStore::open(QStringLiteral("s"), std::nullopt, root.path());
  ASSERT_FALSE(store->append(frameAt(1, kNow), "x"));
  const QString index = root.path() + QStringLiteral("/s/index.json");
  const QByteArray before = read(index);
  store->update(frameAt(9, kNow));
  EXPECT_EQ(read(index), before);
  ScreenFrame described = frameAt(1, kNow);
  described.description = QStringLiteral("A budget slide.");
  described.describedBy = QStringLiteral("Anthropic");
  store->update(described);
  EXPECT_EQ(decodeScreenFrames(read(index))->first(), described);

  store->discard();
  EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/s")));
  store->update(described);
  EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/s")));
  EXPECT_TRUE(store->append(frameAt(2, kNow), "x"));
}

TEST(ScreenContextStore, AReopenedSessionNumbersOnAfterItsHighestFrame) {
  QTemporaryDir root;
  {
    auto store = ScreenContextStore::open(QStringLiteral("s"), std::nullopt, root.path());
    ASSERT_FALSE(store->append(frameAt(3, kNow), "x"));
  }
  // An image whose index entry never made it still holds its number.
  QFile stray(root.path() + QStringLiteral("/s/f0007-000200.heic"));
  ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
  stray.close();
  auto reopened = ScreenContextStore::open(QStringLiteral("s"), std::nullopt, root.path());
  EXPECT_EQ(reopened->frames().size(), 1);
  EXPECT_EQ(reopened->highestFrameNumber(), 7);
  EXPECT_EQ(screenFrameNumber(QStringLiteral("f0012-001234")), 12);
  EXPECT_FALSE(screenFrameNumber(QStringLiteral("index")));
}

TEST(ScreenContextStore, RetentionExpiresSessionsPastTheLimitIntoStubs) {
  QTemporaryDir root;
  const auto keep = [&](const QString& name, const QDateTime& newest) {
    auto store = ScreenContextStore::open(name, std::nullopt, root.path());
    ASSERT_FALSE(store->append(frameAt(1, newest), "x"));
  };
  keep(QStringLiteral("old"), kNow.addSecs(-30 * 86400 - 1));
  keep(QStringLiteral("edge"), kNow.addSecs(-30 * 86400));
  keep(QStringLiteral("recovering"), kNow.addSecs(-60 * 86400));
  EXPECT_EQ(expireScreenFolders(0, {}, root.path(), kNow), 0) << "0 keeps forever";
  EXPECT_EQ(expireScreenFolders(30, {QStringLiteral("recovering-image-1.png")}, root.path(), kNow), 1);
  EXPECT_EQ(QDir(root.path() + QStringLiteral("/old")).entryList(QDir::Files | QDir::Hidden), QStringList{"expired"});
  EXPECT_EQ(ScreenContextStore::expiryMarker(root.path() + QStringLiteral("/old")), 30);
  EXPECT_TRUE(QFileInfo::exists(root.path() + QStringLiteral("/edge/index.json")));
  EXPECT_TRUE(QFileInfo::exists(root.path() + QStringLiteral("/recovering/index.json")));
  EXPECT_EQ(expireScreenFolders(30, {QStringLiteral("recovering-image-1.png")}, root.path(), kNow), 0)
      << "a stub has nothing left to expire";
}

TEST(ScreenContextStore, OrphanSweepKeepsRecentLiveAndReferencedSessions) {
  QTemporaryDir root;
  const QDateTime twoDaysAgo = kNow.addDays(-2);
  for (const char* name : {"recent", "live", "named", "recovering", "orphan", "stub"}) {
    ASSERT_TRUE(QDir(root.path()).mkpath(QString::fromLatin1(name)));
    if (QLatin1String(name) != QLatin1String("recent")) setModified(root.path() + u'/' + QLatin1String(name), twoDaysAgo);
  }
  setModified(root.path() + QStringLiteral("/recent"), kNow.addSecs(-3600));
  setLiveScreenSession(QStringLiteral("live"), root.path());
  sweepScreenFolders({QStringLiteral("audio: recordings/named.m4a")}, {QStringLiteral("recovering-1.png")}, root.path(),
                     kNow);
  QStringList left = QDir(root.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  left.sort();
  EXPECT_EQ(left, (QStringList{"live", "named", "recent", "recovering"}));
}

TEST(ScreenContextStore, LiveMarkerAndRemovalOfARecordingsFrames) {
  QTemporaryDir root;
  setLiveScreenSession(QStringLiteral("2024-05-01-093000"), root.path());
  EXPECT_EQ(ScreenContextStore::liveSessionId(root.path()), QStringLiteral("2024-05-01-093000"));
  setLiveScreenSession(QStringLiteral("bad id"), root.path());
  EXPECT_FALSE(ScreenContextStore::liveSessionId(root.path()));

  auto store = ScreenContextStore::open(QStringLiteral("2024-05-01-093000"), std::nullopt, root.path());
  ASSERT_FALSE(store->append(frameAt(1, kNow), "x"));
  removeScreens(QStringLiteral("/elsewhere/recordings/2024-05-01-093000.m4a"), root.path());
  EXPECT_FALSE(QFileInfo::exists(root.path() + QStringLiteral("/2024-05-01-093000")));
}

}  // namespace
}  // namespace brevio
