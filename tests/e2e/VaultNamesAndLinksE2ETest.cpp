// What another program leaves in the notes folder reaches the user as it is:
// a note whose name is not UTF-8 is listed, found and read by the agent
// server and shown by the library (its name escaped, never dropped), and a
// meetings folder that is a link leads the library's watch nowhere.

#include "e2e/Desktop.h"
#include "e2e/McpSession.h"
#include "e2e/ScreenText.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace brevio::e2e {
namespace {

// As an unzip of an old archive leaves it: named in Latin-1.
const QByteArray kLatinName = "meetings/2026/03/2026-03-04-1000-r\xe9union budget.md";
const QString kShownName = QStringLiteral("meetings/2026/03/2026-03-04-1000-r\\xE9union budget.md");
const QByteArray kNote =
    "---\ntitle: \"Quarterly budget\"\ndate: 2026-03-04T10:00:00Z\nsummary: \"The budget holds until June.\"\n"
    "tags: [meeting]\nattendees: [Ana]\n---\n\n## Summary\n\nThe budget holds until June.\n\n## Transcript\n\n"
    "[0:03] You: Does the budget hold?\n[0:07] Ana: It holds until June.\n";

::testing::AssertionResult putByBytes(const QString& vault, const QByteArray& relative, const QByteArray& bytes) {
  const QByteArray path = QFile::encodeName(vault) + '/' + relative;
  QDir().mkpath(QFile::decodeName(path.left(path.lastIndexOf('/'))));
  const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file < 0) return ::testing::AssertionFailure() << "cannot make " << path.toHex().toStdString();
  const bool whole = ::write(file, bytes.constData(), size_t(bytes.size())) == bytes.size();
  ::close(file);
  return whole ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "short write";
}

QStringList idsIn(const QJsonValue& listed) {
  QJsonArray entries = listed.toArray();
  if (entries.isEmpty()) entries = listed.toObject().value(QStringLiteral("results")).toArray();
  QStringList ids;
  for (const QJsonValue& entry : entries) ids << entry["id"].toString();
  return ids;
}

// The inotify watches the process holds, over all its inotify descriptors.
int inotifyWatchesOf(qint64 pid) {
  const QString process = QStringLiteral("/proc/%1").arg(pid);
  int watches = 0;
  for (const QString& fd : QDir(process + QStringLiteral("/fd")).entryList(QDir::NoDotAndDotDot | QDir::System)) {
    char target[64] = {};
    const QByteArray link = QFile::encodeName(process + QStringLiteral("/fd/") + fd);
    const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
    if (length <= 0 || QByteArray(target, length) != "anon_inode:inotify") continue;
    QFile info(process + QStringLiteral("/fdinfo/") + fd);
    if (!info.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : info.readAll().split('\n')) watches += line.startsWith("inotify wd:") ? 1 : 0;
  }
  return watches;
}

TEST(E2EVaultNames, TheAgentServerListsFindsAndReadsANoteWhoseNameIsNotUtf8) {
  World::Options options;
  options.display = false;
  options.audio = false;
  options.modelServer = false;
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(putByBytes(world.vault(), kLatinName, kNote));
  ASSERT_TRUE(world.writeDefaults());

  McpSession server(world);
  ASSERT_TRUE(server.start());
  const QJsonObject recent = server.call(QStringLiteral("recent_meetings"), {});
  EXPECT_FALSE(recent["isError"].toBool()) << QJsonDocument(recent).toJson().toStdString();
  EXPECT_EQ(idsIn(firstText(recent)), QStringList{kShownName}) << QJsonDocument(recent).toJson().toStdString();

  const QJsonObject found = server.call(QStringLiteral("search_meetings"), {{"query", "June"}});
  EXPECT_FALSE(found["isError"].toBool()) << QJsonDocument(found).toJson().toStdString();
  EXPECT_EQ(idsIn(firstText(found)), QStringList{kShownName}) << QJsonDocument(found).toJson().toStdString();

  // Read back by the name it was shown by: the same file.
  const QJsonObject read = server.call(QStringLiteral("get_note"), {{"id", kShownName}});
  EXPECT_FALSE(read["isError"].toBool()) << QJsonDocument(read).toJson().toStdString();
  const QString text = read["content"][0]["text"].toString();
  EXPECT_TRUE(text.contains(QStringLiteral("It holds until June."))) << text.toStdString();
  EXPECT_TRUE(server.finish());
}

TEST(E2EVaultNames, TheLibraryShowsANoteWhoseNameIsNotUtf8AndOpensIt) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(putByBytes(world.vault(), kLatinName, kNote));
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const QRect sidebar = librarySidebar(*window);
  const std::optional<QRect> listed = waitForText(world, QStringLiteral("Quarterly"), sidebar, 30000);
  ASSERT_TRUE(listed) << world.desktop().readText(*window).toStdString();
  ASSERT_TRUE(world.desktop().click(listed->center()));
  EXPECT_TRUE(waitForText(world, QStringLiteral("June"), libraryDetail(*window), 20000))
      << world.desktop().readText(*window).toStdString();
  world.screenshot(QStringLiteral("library-latin-named-note"), *window);
}

TEST(E2EVaultLinks, AMeetingsFolderLinkedToUsrLeavesTheLibrarysWatchSmall) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(QDir().mkpath(world.vault()));
  ASSERT_TRUE(QFile::link(QStringLiteral("/usr"), world.vault() + QStringLiteral("/meetings")));
  const std::optional<QRect> window = startAppAndOpenLibrary(world);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  pause(3000);  // the library has listed the folder and set up its watch
  world.screenshot(QStringLiteral("library-meetings-a-link"), *window);
  const int watches = inotifyWatchesOf(pid);
  // /usr holds thousands of folders; the app's own watches are a handful.
  EXPECT_LT(watches, 100) << "watches: " << watches;
  EXPECT_GT(watches, 0) << "no inotify watch found at all: the count looked in the wrong place";
}

}  // namespace
}  // namespace brevio::e2e
