// get_screen over a screens folder and the shared-note tools over a team-sync
// folder, both built as fixtures in the test's home.

#include "agent/ScreenTools.h"
#include "agent/SharedNoteTools.h"
#include "agent/VaultTools.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace brevio {
namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

QJsonObject frame(double elapsed, const QString& file, const QString& ocr = QStringLiteral("slide text")) {
  return {{"id", file},           {"elapsed", elapsed},     {"observedAt", "2026-03-02T09:00:00Z"},
          {"source", "Meet"},     {"ocr", ocr},             {"description", "a slide"},
          {"describedBy", "test"}, {"file", file}};
}

QString messageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const VaultTools::ToolError& error) {
    return error.message;
  }
  return QStringLiteral("(no error)");
}

class ScreenTool : public testing::Test {
 protected:
  ScreenTool() {
    root = test::makeTempFolder(QStringLiteral("screens"));
    QJsonArray frames;
    for (double at : {30.0, 55.0, 70.0, 90.0}) frames.append(frame(at, QStringLiteral("f%1.png").arg(int(at))));
    writeFile(root + "/ab-12/index.json", QJsonDocument(frames).toJson());
    QImage wide(2000, 1000, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    for (int at : {30, 55, 70}) wide.save(root + QStringLiteral("/ab-12/f%1.png").arg(at));
    writeFile(root + "/.live", "ab-12\n");
    writeFile(root + "/ab-12/.agent-session", "SESSION-1");
  }

  ScreenTools::Page get(ScreenTools::Query query) {
    if (query.id.isEmpty()) query.id = QStringLiteral("live");
    return ScreenTools::getScreen(query, root);
  }
  static QJsonObject json(const ScreenTools::Page& page) { return QJsonDocument::fromJson(page.json.toUtf8()).object(); }
  static QList<double> seconds(const QJsonObject& page) {
    QList<double> out;
    for (const QJsonValue& f : page.value("frames").toArray()) out.append(f.toObject().value("seconds").toDouble());
    return out;
  }

  QString root;
};

TEST_F(ScreenTool, SelectsTheFrameShowingAtATimeOrInARange) {
  ScreenTools::Query query;
  query.startSeconds = 60;
  EXPECT_EQ(seconds(json(get(query))), (QList<double>{55, 70, 90}));
  query = {};
  query.endSeconds = 70;
  EXPECT_EQ(seconds(json(get(query))), (QList<double>{30, 55, 70}));
  query = {};
  query.atSeconds = 70;
  query.startSeconds = 0;
  EXPECT_EQ(seconds(json(get(query))), QList<double>{70});
  query.atSeconds = 69.9;
  EXPECT_EQ(seconds(json(get(query))), QList<double>{55});
  query.atSeconds = 5;
  const QJsonObject none = json(get(query));
  EXPECT_TRUE(none.value("frames").toArray().isEmpty());
  EXPECT_EQ(none.value("hint"), QJsonValue("No frame was on screen yet at that time; the first one is at 0:30."));
  EXPECT_FALSE(none.contains("next_offset"));
}

TEST_F(ScreenTool, AttachesDownscaledJpegsAndPagesByTextBudget) {
  ScreenTools::Query query;
  const ScreenTools::Page page = get(query);
  ASSERT_EQ(page.images.size(), 3);  // the fourth frame's file is missing
  const QImage image = QImage::fromData(page.images.first(), "JPEG");
  EXPECT_EQ(image.size(), QSize(1280, 640));
  const QJsonObject out = json(page);
  EXPECT_EQ(out.value("total_frames"), QJsonValue(4));
  EXPECT_EQ(out.value("recording"), QJsonValue("ab-12"));
  EXPECT_EQ(out.value("frames").toArray().at(3).toObject().value("image"), QJsonValue(false));
  EXPECT_EQ(out.value("frames").toArray().at(0).toObject().value("at"), QJsonValue("0:30"));
  EXPECT_TRUE(out.value("hint").toString().startsWith("Images are attached for the first 3 frames only"));

  // Each frame's text is 102 characters, more than a budget of 100: a page still holds the first.
  QJsonArray big;
  for (int i = 0; i < 10; ++i) big.append(frame(i, QStringLiteral("missing.png"), QString(95, u'o')));
  writeFile(root + "/ab-12/index.json", QJsonDocument(big).toJson());
  query.maxChars = 10;
  query.offset = 2;
  const QJsonObject small = json(get(query));
  EXPECT_EQ(small.value("frames").toArray().size(), 1);
  EXPECT_EQ(small.value("offset"), QJsonValue(2));
  EXPECT_EQ(small.value("next_offset"), QJsonValue(3));
  EXPECT_TRUE(small.value("hint").toString().endsWith("More frames follow: call again with offset 3 and recording \"ab-12\"."));
}

TEST_F(ScreenTool, AttachesOnlyPicturesInsideTheRecordingsFolder) {
  // A picture beside the screens folder, and one reached through a link out of it.
  QImage outside(64, 32, QImage::Format_RGB32);
  outside.fill(Qt::red);
  ASSERT_TRUE(outside.save(root + "/outside.png"));
  ASSERT_TRUE(QFile::link(root + "/outside.png", root + "/ab-12/link.png"));
  QJsonArray frames;
  frames.append(frame(10, QStringLiteral("../outside.png")));
  frames.append(frame(20, root + QStringLiteral("/outside.png")));
  frames.append(frame(30, QStringLiteral("link.png")));
  frames.append(frame(40, QStringLiteral("f30.png")));
  writeFile(root + "/ab-12/index.json", QJsonDocument(frames).toJson());
  const ScreenTools::Page page = get({});
  ASSERT_EQ(page.images.size(), 1);
  EXPECT_EQ(QImage::fromData(page.images.first(), "JPEG").size(), QSize(1280, 640));
  const QJsonArray out = json(page).value("frames").toArray();
  ASSERT_EQ(out.size(), 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out.at(i).toObject().value("image"), QJsonValue(false)) << i;
  EXPECT_EQ(out.at(3).toObject().value("image"), QJsonValue(true));
}

TEST_F(ScreenTool, RefusesWithWhatTheAgentShouldKnow) {
  ScreenTools::Query query;
  query.recording = QStringLiteral("older");
  EXPECT_EQ(messageOf([&] { get(query); }),
            QStringLiteral("The meeting behind \"live\" changed since the last page: a new recording started. Read the "
                           "earlier meeting by its note id from recent_meetings."));
  query = {};
  query.id = QStringLiteral("processing/SESSION-1");
  EXPECT_EQ(json(get(query)).value("recording"), QJsonValue("ab-12"));
  query.id = QStringLiteral("processing/OTHER");
  EXPECT_EQ(messageOf([&] { get(query); }), QStringLiteral("No screen frames were kept for this meeting."));

  writeFile(root + "/ab-12/expired", "14\n");
  query.id = QStringLiteral("live");
  EXPECT_EQ(messageOf([&] { get(query); }),
            QStringLiteral("This meeting's screen frames and their text expired after 14 days (Tavlin Settings \u203A "
                           "Calls \u203A Include screen \u203A Keep screenshots)."));
}

TEST_F(ScreenTool, NotesNameTheirRecordingOnTheAudioLine) {
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  UserDefaults::standard().set(QStringLiteral("vaultPath"), vault);
  writeFile(vault + "/meetings/a.md", "---\ntitle: A\naudio: ab-12.m4a\n---\n");
  writeFile(vault + "/meetings/b.md", "---\ntitle: B\naudio: recordings/ab-12.m4a\n---\n");
  writeFile(vault + "/meetings/c.md", "---\ntitle: C\n---\n");
  ScreenTools::Query query;
  query.id = QStringLiteral("meetings/a.md");
  EXPECT_EQ(json(get(query)).value("recording"), QJsonValue("ab-12"));
  query.id = QStringLiteral("meetings/b.md");
  EXPECT_EQ(messageOf([&] { get(query); }), QStringLiteral("This note's recording reference is not one Tavlin wrote."));
  query.id = QStringLiteral("meetings/c.md");
  EXPECT_EQ(messageOf([&] { get(query); }), QStringLiteral("This note has no recording, so it has no screen frames."));
  EXPECT_EQ(VaultTools::screenFrameCount(QStringLiteral("meetings/a.md"), "audio: ab-12.m4a", root), 4);
  UserDefaults::standard().remove(QStringLiteral("vaultPath"));
}

// --- Shared notes ---------------------------------------------------------

double referenceSeconds(const QDateTime& date) {
  return double(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).msecsTo(date)) / 1000.0;
}

class SharedTools : public testing::Test {
 protected:
  SharedTools() {
    paths.root = test::makeTempFolder(QStringLiteral("team"));
    const QDateTime day(QDate(2026, 7, 14), QTime(12, 0), Qt::UTC);
    QJsonArray entries;
    entries.append(QJsonObject{{"noteId", "n-old"}, {"name", "Old budget Q3"}, {"version", "1"},
                               {"authorDeviceId", "dev-a"}, {"updatedAt", referenceSeconds(day)},
                               {"fileName", "old.md"}, {"sharedAt", referenceSeconds(day.addSecs(-60))}});
    entries.append(QJsonObject{{"noteId", "n-new"}, {"name", "Planning"}, {"version", "2"},
                               {"authorDeviceId", "dev-b"}, {"updatedAt", referenceSeconds(day.addDays(1))},
                               {"fileName", "new.md"}});
    entries.append(QJsonObject{{"noteId", "n-gone"}, {"name", "Gone"}, {"version", "1"}, {"authorDeviceId", "dev-b"},
                               {"updatedAt", referenceSeconds(day.addDays(-1))}, {"fileName", "../../outside.md"}});
    writeFile(paths.root + "/shared/index.json", QJsonDocument(QJsonObject{{"entries", entries}}).toJson());
    writeFile(paths.root + "/shared/old.md", "# Old heading\ntitle: \"Budget review\"\n\n" + QByteArray(100, 'x') + " the q3 budget\nnext");
    writeFile(paths.root + "/shared/new.md", "# New plan\n\nNothing about money.\n" + QByteArray(300, 'y'));
    writeFile(paths.root + "/outside.md", "should never be read");
    writeFile(paths.root + "/state.json", R"({"deviceId":"dev-a"})");
    writeFile(paths.root + "/device-names.json", R"({"dev-a":"Ana's laptop"})");
  }

  TeamPaths paths;
};

TEST_F(SharedTools, ListsNewestFirstWithOrigins) {
  const QJsonArray all = QJsonDocument::fromJson(SharedNoteTools::sharedNotes(std::nullopt, std::nullopt, paths).toUtf8()).array();
  ASSERT_EQ(all.size(), 3);
  const QJsonObject newest = all.at(0).toObject();
  EXPECT_EQ(newest.value("id"), QJsonValue("n-new"));
  EXPECT_EQ(newest.value("title"), QJsonValue("New plan"));
  EXPECT_EQ(newest.value("author"), QJsonValue("dev-b"));
  EXPECT_EQ(newest.value("is_self"), QJsonValue(false));
  EXPECT_EQ(newest.value("date_source"), QJsonValue("received"));
  EXPECT_EQ(newest.value("shared_at"), newest.value("received_at"));
  const QJsonObject old = all.at(1).toObject();
  EXPECT_EQ(old.value("title"), QJsonValue("Budget review"));  // the title line wins over a heading
  EXPECT_EQ(old.value("author"), QJsonValue("Ana's laptop"));
  EXPECT_EQ(old.value("is_self"), QJsonValue(true));
  EXPECT_EQ(old.value("shared_at"), QJsonValue("2026-07-14T11:59:00Z"));
  EXPECT_EQ(all.at(2).toObject().value("title"), QJsonValue("Gone"));  // its file lies outside: listed by name

  const QJsonArray one = QJsonDocument::fromJson(SharedNoteTools::sharedNotes(std::nullopt, 0, paths).toUtf8()).array();
  EXPECT_EQ(one.size(), 1);
}

TEST_F(SharedTools, SearchesNameAndTextWithExcerpts) {
  const QJsonArray hits =
      QJsonDocument::fromJson(SharedNoteTools::sharedNotes(QStringLiteral("Budget   Q3"), std::nullopt, paths).toUtf8()).array();
  ASSERT_EQ(hits.size(), 1);
  const QString excerpt = hits.at(0).toObject().value("excerpt").toString();
  EXPECT_TRUE(excerpt.startsWith("# Old heading title:"));
  EXPECT_FALSE(excerpt.contains('\n'));
  const QJsonArray byName =
      QJsonDocument::fromJson(SharedNoteTools::sharedNotes(QStringLiteral("planning"), std::nullopt, paths).toUtf8()).array();
  ASSERT_EQ(byName.size(), 1);
  EXPECT_FALSE(byName.at(0).toObject().contains("excerpt"));
}

TEST_F(SharedTools, PagesOneNoteAndRefusesUnknownOrUnreadableIds) {
  const QJsonObject out =
      QJsonDocument::fromJson(SharedNoteTools::getSharedNote(QStringLiteral("n-new"), std::nullopt, 10, paths).toUtf8()).object();
  EXPECT_EQ(out.value("note").toObject().value("id"), QJsonValue("n-new"));
  EXPECT_EQ(out.value("page").toObject().value("text").toString().size(), 100);
  EXPECT_EQ(out.value("page").toObject().value("next_offset"), QJsonValue(100));
  EXPECT_EQ(messageOf([&] { SharedNoteTools::getSharedNote(QStringLiteral("n-gone"), std::nullopt, std::nullopt, paths); }),
            QStringLiteral("no shared note with id 'n-gone' (ids come from shared_notes)"));
  TeamPaths missing{test::makeTempFolder(QStringLiteral("none")) + "/team-sync", false, {}};
  const QByteArray nothing = SharedNoteTools::sharedNotes(std::nullopt, std::nullopt, missing).toUtf8();
  EXPECT_TRUE(QJsonDocument::fromJson(nothing).isArray());
  EXPECT_TRUE(QJsonDocument::fromJson(nothing).array().isEmpty());
}

TEST_F(SharedTools, PipesAmongTheSharedFilesNeitherBlockNorAreServed) {
  // A peer's sync can leave anything in the slot; a named pipe blocks a plain read for good.
  QFile::remove(paths.root + "/shared/new.md");
  ASSERT_EQ(::mkfifo(QFile::encodeName(paths.root + "/shared/new.md").constData(), 0600), 0);
  QFile::remove(paths.root + "/device-names.json");
  ASSERT_EQ(::mkfifo(QFile::encodeName(paths.root + "/device-names.json").constData(), 0600), 0);
  const QJsonArray all = QJsonDocument::fromJson(SharedNoteTools::sharedNotes(std::nullopt, std::nullopt, paths).toUtf8()).array();
  ASSERT_EQ(all.size(), 3);
  EXPECT_EQ(all.at(0).toObject().value("title"), QJsonValue("Planning"));  // listed by name
  EXPECT_EQ(all.at(1).toObject().value("author"), QJsonValue("dev-a"));
  EXPECT_EQ(messageOf([&] { SharedNoteTools::getSharedNote(QStringLiteral("n-new"), std::nullopt, std::nullopt, paths); }),
            QStringLiteral("no shared note with id 'n-new' (ids come from shared_notes)"));

  QFile::remove(paths.root + "/shared/index.json");
  ASSERT_EQ(::mkfifo(QFile::encodeName(paths.root + "/shared/index.json").constData(), 0600), 0);
  EXPECT_TRUE(QJsonDocument::fromJson(SharedNoteTools::sharedNotes(std::nullopt, std::nullopt, paths).toUtf8()).array().isEmpty());
}

}  // namespace
}  // namespace brevio
