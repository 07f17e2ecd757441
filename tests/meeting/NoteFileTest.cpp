#include "meeting/NoteFile.h"

#include "ScopedDefaults.h"

#include "platform/core/FileSafety.h"
#include "support/TestSupport.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace brevio {
namespace {

// One sample of every character class a YAML document may not hold raw, plus
// the ones YAML reads as syntax, so each value must come back unchanged.
QString awkward(const QString& label) {
  QString value = label + QStringLiteral(": [x] #y {z} 'q' \"d\" \\b ");
  for (const char32_t c : {char32_t(0x07), char32_t(0x1B), char32_t(0x00), char32_t(0x7F), char32_t(0x85),
                           char32_t(0x9B), char32_t(0xFDD0), char32_t(0xFFFE), char32_t(0x1FFFF), char32_t(0x2028),
                           char32_t(0xFEFF), char32_t(0x1F600)})
    value += QString::fromUcs4(&c, 1);
  value += QStringLiteral("\tend");
  return value;
}

// Parses the front matter with Python's YAML reader; the values come back as JSON.
QJsonObject parsedByPython(const QString& file) {
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import json, sys, yaml\n"
                               "text = open(sys.argv[1], encoding='utf-8').read()\n"
                               "front = text.split('\\n---', 1)[0][4:]\n"
                               "print(json.dumps(yaml.safe_load(front), default=str))\n"),
                file});
  EXPECT_TRUE(python.waitForFinished(30000));
  const QByteArray errors = python.readAllStandardError();
  EXPECT_EQ(python.exitCode(), 0) << errors.toStdString();
  return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

class NoteFileTest : public ::testing::Test {
 protected:
  NoteFileTest() { VaultGit::resetForTesting(); }
  ~NoteFileTest() override {
    QThreadPool::globalInstance()->waitForDone();
    VaultGit::queue().drain();
  }
  test::ScopedDefaults defaults;
  QString vault = test::makeTempFolder(QStringLiteral("vault"));
};

TEST_F(NoteFileTest, FrontMatterParsesAsTheSameStringsInAStrictYamlReader) {
  NoteFileContent content;
  content.title = awkward(QStringLiteral("title"));
  content.date = QDateTime(QDate(2026, 3, 2), QTime(14, 3), Qt::UTC);
  content.summary = awkward(QStringLiteral("summary"));
  content.attendees = {awkward(QStringLiteral("ana")), QStringLiteral("Ben")};
  content.calendarTitle = awkward(QStringLiteral("calendar"));
  content.audio = QStringLiteral("/recordings/") + awkward(QStringLiteral("audio")) + QStringLiteral(".m4a");
  content.importedFrom = awkward(QStringLiteral("imported")) + QStringLiteral(".wav");
  QString text = composeNoteText(content);
  const QStringList tags{awkward(QStringLiteral("tag")), QStringLiteral("Q3: plan"), QStringLiteral("[x"),
                         QStringLiteral("yes"), QStringLiteral("2024"), QStringLiteral("plain")};
  text = VaultStore::settingFrontmatter(QStringLiteral("tags"), VaultStore::normalizedTags(tags, text), text);
  const QString file = vault + QStringLiteral("/note.md");
  ASSERT_TRUE(writeFileAtomically(file, text.toUtf8()).ok);

  const QJsonObject front = parsedByPython(file);
  ASSERT_FALSE(front.isEmpty()) << text.toStdString();
  // Line breaks of any kind become spaces on the way in; the rest is kept.
  const auto oneLine = [](QString value) { return value.replace(QChar(0x2028), u' ').replace(QChar(0x85), u' '); };
  EXPECT_EQ(front.value("title").toString(), oneLine(content.title));
  EXPECT_EQ(front.value("summary").toString(), oneLine(content.summary));
  EXPECT_EQ(front.value("attendees").toArray(),
            QJsonArray({oneLine(content.attendees[0]), QStringLiteral("Ben")}));
  EXPECT_EQ(front.value("calendar_event").toString(), oneLine(content.calendarTitle));
  EXPECT_EQ(front.value("audio").toString(), oneLine(awkward(QStringLiteral("audio"))) + QStringLiteral(".m4a"));
  EXPECT_EQ(front.value("imported_from").toString(), oneLine(*content.importedFrom));
  QJsonArray expectedTags;
  for (const QString& tag : VaultStore::splitTags(VaultStore::normalizedTags(tags, {}))) expectedTags.append(tag);
  EXPECT_EQ(front.value("tags").toArray(), expectedTags);
  EXPECT_EQ(front.value("tags").toArray().size(), tags.size());

  // The application's own reader agrees with the independent one.
  const auto note = VaultStore::readNote(file);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->title, front.value("title").toString());
  EXPECT_EQ(note->summary, front.value("summary").toString());
  EXPECT_EQ(VaultStore::audioURL(text).value_or(QString()).section(u'/', -1), front.value("audio").toString());
  QStringList pythonTags;
  for (const auto& tag : front.value("tags").toArray()) pythonTags.append(tag.toString());
  EXPECT_EQ(note->tags, pythonTags);
}

TEST_F(NoteFileTest, ANewNoteIsNeverWrittenThroughALinkOutOfTheVault) {
  const QString outside = test::makeTempFolder(QStringLiteral("outside"));
  const QDateTime date(QDate(2026, 3, 2), QTime(14, 3));
  const NotePath planned = meetingNotePath(date, QStringLiteral("Plan"), vault);
  QDir().mkpath(QFileInfo(planned.file).path());
  ASSERT_TRUE(QFile::link(outside + QStringLiteral("/planted.md"), planned.file));  // dangling
  const NoteWriteResult written = writeNewNote(QStringLiteral("note"), date, QStringLiteral("Plan"), vault);
  ASSERT_TRUE(written.written);
  EXPECT_TRUE(written.written->relativePath.endsWith(QStringLiteral("-plan-2.md")));
  EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/planted.md")));

  // A notes folder that links out of the vault gets nothing.
  const QString other = test::makeTempFolder(QStringLiteral("vault"));
  ASSERT_TRUE(QFile::link(outside, other + QStringLiteral("/meetings")));
  const NoteWriteResult refused = writeNewNote(QStringLiteral("note"), date, QStringLiteral("Plan"), other);
  EXPECT_FALSE(refused.written);
  EXPECT_FALSE(refused.error.isEmpty());
  EXPECT_TRUE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(NoteFileTest, ANewUsersFirstNoteMakesTheNotesFolderAndIsCommittedThere) {
  const QString fresh = test::makeTempFolder(QStringLiteral("home")) + QStringLiteral("/Documents/vault");
  const QDateTime date(QDate(2026, 3, 2), QTime(14, 3));
  const NoteWriteResult written = writeNewNote(QStringLiteral("note"), date, QStringLiteral("Plan"), fresh);
  ASSERT_TRUE(written.written) << written.error.toStdString();
  EXPECT_EQ(test::fileBytes(written.written->file), QByteArray("note"));
  for (const QString& folder : {fresh, QFileInfo(fresh).path()})
    EXPECT_EQ(permissionBits(folder), 0700) << folder.toStdString();
  VaultGit::queue().drain();
  QProcess git;
  git.start(QStringLiteral("git"), {QStringLiteral("-C"), fresh, QStringLiteral("log"), QStringLiteral("--format=%s")});
  ASSERT_TRUE(git.waitForFinished(30000));
  EXPECT_TRUE(QString::fromUtf8(git.readAllStandardOutput()).contains(QStringLiteral("Meeting note: Plan")))
      << git.readAllStandardError().toStdString();
}

TEST_F(NoteFileTest, ANotesFolderThatCannotBeMadeIsNamedWithWhyAndWhatToDo) {
  const QString home = test::makeTempFolder(QStringLiteral("home"));
  ASSERT_TRUE(test::putFile(home + QStringLiteral("/vault"), "a file of the user's"));
  const NoteWriteResult refused =
      writeNewNote(QStringLiteral("note"), QDateTime::currentDateTime(), QStringLiteral("Plan"), home + QStringLiteral("/vault"));
  EXPECT_FALSE(refused.written);
  // Named as the user knows it, from the home folder.
  const QString shown = u'~' + home.mid(QDir::homePath().size()) + QStringLiteral("/vault");
  EXPECT_TRUE(refused.error.contains(shown)) << refused.error.toStdString();
  EXPECT_TRUE(refused.error.contains(QString::fromLocal8Bit(std::strerror(ENOTDIR)))) << refused.error.toStdString();
  EXPECT_TRUE(refused.error.contains(QStringLiteral("Settings › Notes"))) << refused.error.toStdString();
  EXPECT_EQ(test::fileBytes(home + QStringLiteral("/vault")), QByteArray("a file of the user's"));
}

}  // namespace
}  // namespace brevio
