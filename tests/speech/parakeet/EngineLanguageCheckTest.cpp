// The languages in play beyond the settings: the newest meeting transcripts,
// read newest first, two in one language outside Parakeet's set deciding.
#include "speech/parakeet/EngineLanguageCheck.h"

#include "platform/core/RootedFolder.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace brevio {
namespace {

const QString kEnglish = QStringLiteral("We think the release is ready and we will ship it on friday with the team. ");
const QString kKorean = QStringLiteral("우리는 출시 준비가 되었다고 생각하며 금요일에 팀과 함께 배포할 것입니다. ");

QString repeated(const QString& sentence, qsizetype characters) {
  QString text;
  while (text.size() < characters) text += sentence;
  return text.left(characters);
}

void writeNote(const QString& root, const QString& path, const QString& transcript) {
  const QString file = QDir(root).filePath(path);
  QDir().mkpath(QFileInfo(file).absolutePath());
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(QStringLiteral("---\ntitle: A\n---\n# A\n\n## Transcript\n[0:01] You: %1\n").arg(transcript).toUtf8());
}

TEST(EngineLanguageCheckHistory, TextsUnderTwoHundredCharactersTellNoLanguage) {
  EXPECT_EQ(EngineLanguageCheck::textLanguage(repeated(kKorean, 199)), std::nullopt);
  EXPECT_EQ(EngineLanguageCheck::textLanguage(repeated(kKorean, 200)), QStringLiteral("ko"));
  EXPECT_EQ(EngineLanguageCheck::textLanguage(repeated(kEnglish, 6000)), QStringLiteral("en"));
  // Two of three samples Korean: a majority.
  EXPECT_EQ(EngineLanguageCheck::textLanguage(repeated(kKorean, 2000) + repeated(kEnglish, 1000)), QStringLiteral("ko"));
  EXPECT_EQ(EngineLanguageCheck::textLanguage(repeated(kKorean, 1000) + repeated(kEnglish, 1000)), std::nullopt);
  EXPECT_EQ(EngineLanguageCheck::languageCode(QStringLiteral(" DE ")), QStringLiteral("de"));
  EXPECT_EQ(EngineLanguageCheck::languageCode(QStringLiteral("zh-Hans-CN")), QStringLiteral("zh"));
  EXPECT_EQ(EngineLanguageCheck::languageCode(QStringLiteral("und")), std::nullopt);
}

TEST(EngineLanguageCheckHistory, TheFiveNewestNotesAreReadAndTwoOutsideTheSetDecide) {
  const QString root = test::makeTempFolder(QStringLiteral("history"));
  const QString english = repeated(kEnglish, 400);
  const QString korean = repeated(kKorean, 400);
  writeNote(root, QStringLiteral("2024/12/2024-12-03 0900 Old.md"), korean);  // older than the five
  writeNote(root, QStringLiteral("2025/01/2025-01-02 0900 A.md"), korean);
  writeNote(root, QStringLiteral("2025/01/2025-01-03 0900 B.MD"), korean);  // not a note: capital extension
  writeNote(root, QStringLiteral("2025/02/2025-02-01 0900 C.md"), english);
  writeNote(root, QStringLiteral("2025/02/2025-02-02 0900 D.md"), english);
  writeNote(root, QStringLiteral("2025/03/2025-03-01 0900 E.md"), english);
  writeNote(root, QStringLiteral("2025/03/2025-03-02 0900 F.md"), english);

  QStringList files;
  const RootedFolder room(root);
  EngineLanguageCheck::collectNotes(room, QString(), files, 5, QDeadlineTimer(3000));
  ASSERT_EQ(files.size(), 5);
  EXPECT_TRUE(files.first().endsWith(QStringLiteral("F.md")));
  EXPECT_TRUE(files.last().endsWith(QStringLiteral("A.md")));
  const auto history = [room] { return EngineLanguageCheck::recentMeetingTexts(room, QString(), 5, 3.0); };
  EXPECT_EQ(history().size(), 5);
  const QStringList parakeetOnly{QStringLiteral("en-US")};
  EXPECT_FALSE(EngineLanguageCheck::outsideParakeet(parakeetOnly, {}, history).outside) << "one Korean note of five";

  writeNote(root, QStringLiteral("2025/03/2025-03-01 0900 E.md"), korean);
  const EngineLanguageCheck check = EngineLanguageCheck::outsideParakeet(parakeetOnly, {}, history);
  EXPECT_TRUE(check.outside);
  EXPECT_TRUE(check.fromHistory);
  EXPECT_EQ(check.language, QStringLiteral("ko"));
  EXPECT_FALSE(check.fromSystem);

  // The settings decide first, without reading any note.
  bool read = false;
  const EngineLanguageCheck settings =
      EngineLanguageCheck::outsideParakeet(parakeetOnly, {QStringLiteral("ja_JP")}, [&read] {
        read = true;
        return QStringList();
      });
  EXPECT_EQ(settings.language, QStringLiteral("ja"));
  EXPECT_FALSE(settings.fromHistory);
  EXPECT_FALSE(read);
  EXPECT_TRUE(EngineLanguageCheck::recentMeetingTexts(room, QStringLiteral("missing"), 5, 3.0).isEmpty());
}

TEST(EngineLanguageCheckHistory, LinksAndSpecialFilesAmongTheNotesAreNeitherFollowedNorRead) {
  const QString root = test::makeTempFolder(QStringLiteral("hostile-history"));
  const QString outside = test::makeTempFolder(QStringLiteral("hostile-outside"));
  const QString korean = repeated(kKorean, 400);
  writeNote(outside, QStringLiteral("2025-09-01 0900 X.md"), korean);
  writeNote(outside, QStringLiteral("2025-09-02 0900 Y.md"), korean);
  writeNote(root, QStringLiteral("2025/01/2025-01-02 0900 A.md"), repeated(kEnglish, 400));
  QDir().mkpath(root + QStringLiteral("/2025/08"));
  // The newest names: a folder outside, a note outside, the kernel's page
  // map (a read of it grows without end) and a FIFO (an open of it waits).
  ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/2025/09")));
  ASSERT_TRUE(QFile::link(outside + QStringLiteral("/2025-09-01 0900 X.md"), root + QStringLiteral("/2025/08/b.md")));
  ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/pagemap"), root + QStringLiteral("/2025/08/c.md")));
  ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/2025/08/d.md")).constData(), 0600), 0);

  const RootedFolder room(root);
  QStringList files;
  EngineLanguageCheck::collectNotes(room, QString(), files, 5, QDeadlineTimer(3000));
  EXPECT_EQ(files, QStringList{QStringLiteral("2025/01/2025-01-02 0900 A.md")});
  const QStringList texts = EngineLanguageCheck::recentMeetingTexts(room, QString(), 5, 3.0);
  ASSERT_EQ(texts.size(), 1);
  EXPECT_EQ(EngineLanguageCheck::textLanguage(texts.first()), QStringLiteral("en"));
}

}  // namespace
}  // namespace brevio
