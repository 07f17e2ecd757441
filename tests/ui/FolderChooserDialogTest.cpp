// The folder chooser: which typed names of folders not made yet it takes,
// and that it takes one instead of answering "Directory not found".
#include "ui/FolderChooserDialog.h"

#include "support/TestSupport.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QFile>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(FolderChooser, TakesAFolderNotMadeYetOnlyWhereItCanBeMade) {
  const QString home = test::makeTempFolder(QStringLiteral("chooser"));
  QFile file(home + QStringLiteral("/notes.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  struct Case {
    QString path;
    bool toMake;
  };
  const QList<Case> cases = {
      {home + QStringLiteral("/vault"), true},
      {home + QStringLiteral("/a/b/vault"), true},
      {home + QStringLiteral("/a/../vault"), true},
      {home, false},                                       // exists: the dialog's own case
      {home + QStringLiteral("/notes.txt"), false},        // a file
      {home + QStringLiteral("/notes.txt/vault"), false},  // under a file
      {QStringLiteral("vault"), false},                    // relative
      {QString(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isFolderToMake(c.path), c.toMake) << c.path.toStdString();
}

TEST(FolderChooser, ANameTypedForAFolderNotMadeYetIsChosen) {
  const QString home = test::makeTempFolder(QStringLiteral("chooser"));
  QFile file(home + QStringLiteral("/notes.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  FolderChooserDialog dialog(nullptr, home, QStringLiteral("Use this folder"));
  auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_TRUE(field);
  field->setText(QStringLiteral("vault"));
  auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  ASSERT_TRUE(buttons);
  EXPECT_TRUE(buttons->button(QDialogButtonBox::Open)->isEnabled()) << "the accept button stays disabled";
  field->setText(QStringLiteral("notes.txt/vault"));
  EXPECT_FALSE(buttons->button(QDialogButtonBox::Open)->isEnabled()) << "a folder under a file cannot be made";
  field->setText(QStringLiteral("vault"));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.chosenFolder(), QDir(home).filePath(QStringLiteral("vault")));
  EXPECT_FALSE(QFileInfo::exists(dialog.chosenFolder())) << "choosing makes nothing; the app makes it when it writes";

  FolderChooserDialog existing(nullptr, home, QStringLiteral("Use this folder"));
  existing.accept();
  EXPECT_EQ(existing.result(), QDialog::Accepted);
  EXPECT_EQ(QDir::cleanPath(existing.chosenFolder()), QDir::cleanPath(home));
}

}  // namespace
}  // namespace brevio
