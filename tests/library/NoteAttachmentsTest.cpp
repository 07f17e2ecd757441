#include "library/LibraryFixture.h"
#include "library/editor/NoteAttachments.h"
#include "library/editor/NoteDocument.h"
#include "platform/core/FileSafety.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace brevio {
namespace {

class NoteAttachmentsTest : public ::testing::Test {
 protected:
  QString dropped(const QString& name, const QByteArray& bytes = "data") {
    const QString path = drops + u'/' + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
  }

  test::LibraryVault vault;
  QString drops = test::makeTempFolder(QStringLiteral("drops"));
  QString note = vault.add(QStringLiteral("2026/03/2026-03-02-0900-plan.md"), QStringLiteral("# Plan\n"));
};

TEST_F(NoteAttachmentsTest, DroppedFilesAreCopiedNamedUniquelyAndCommittedOnce) {
  vault.commitAll();
  const QString folder = QDir::cleanPath(noteAttachmentsFolder(note, vault.root()));
  const QString first = attachDroppedFiles({dropped(QStringLiteral("Plan.pdf"))}, note, vault.root());
  EXPECT_EQ(first, QStringLiteral("[Plan](attachments/2026-03-02-0900-plan/Plan.pdf)"));
  EXPECT_EQ(vault.lastCommitSubject(), QStringLiteral("Add note attachment"));

  const QString markdown = attachDroppedFiles({dropped(QStringLiteral("Plan.pdf")), dropped(QStringLiteral("diagram.png")),
                                               dropped(QStringLiteral("my notes (v2).txt")), drops + QStringLiteral("/missing.txt"),
                                               dropped(QStringLiteral("archive.tar.gz"))},
                                              note, vault.root());
  EXPECT_EQ(markdown.toStdString(),
            "[Plan](attachments/2026-03-02-0900-plan/Plan-2.pdf)\n\n"
            "![diagram](attachments/2026-03-02-0900-plan/diagram.png)\n\n"
            "[my notes (v2)](attachments/2026-03-02-0900-plan/my%20notes%20%28v2%29.txt)\n\n"
            "[archive.tar](attachments/2026-03-02-0900-plan/archive.tar.gz)");
  EXPECT_EQ(vault.lastCommitSubject(), QStringLiteral("Add 4 note attachments"));
  EXPECT_EQ(permissionBits(folder), 0700);
  EXPECT_EQ(permissionBits(folder + QStringLiteral("/Plan-2.pdf")), 0600);
  EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/my notes (v2).txt")));

  // The lines read back as a file chip and an image with those targets.
  QTextDocument document;
  markdownToAttributed(markdown, document, vault.root());
  EXPECT_EQ(attributedToMarkdown(document), markdown);
}

TEST_F(NoteAttachmentsTest, NothingCopiedGivesNoTextAndNoCommit) {
  vault.commitAll();
  const QString before = vault.lastCommitSubject();
  QDir().mkpath(drops + QStringLiteral("/folder"));
  EXPECT_EQ(attachDroppedFiles({drops + QStringLiteral("/nothing.pdf"), drops + QStringLiteral("/folder")}, note, vault.root()),
            QString());
  EXPECT_EQ(vault.lastCommitSubject(), before);
}

TEST_F(NoteAttachmentsTest, AnAttachmentsFolderLinkedOutsideTheVaultIsRefused) {
  const QString elsewhere = test::makeTempFolder(QStringLiteral("elsewhere"));
  ASSERT_TRUE(QFile::link(elsewhere, vault.root() + QStringLiteral("/attachments")));
  EXPECT_EQ(attachDroppedFiles({dropped(QStringLiteral("a.pdf"))}, note, vault.root()), QString());
  EXPECT_TRUE(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

}  // namespace
}  // namespace brevio
