// The app's temporary folders carry the process that made them, so a launch
// removes what a crashed or killed copy left and never what a live one uses.

#include "platform/core/ProcessTemporaryFolders.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace brevio {
namespace {

// A process that has ended and been reaped: its identifier names no process.
qint64 endedProcess() {
  QProcess process;
  process.start(QStringLiteral("/bin/true"), {});
  if (!process.waitForStarted(60000)) return 0;
  const qint64 pid = process.processId();
  process.waitForFinished(60000);
  return process.state() == QProcess::NotRunning ? pid : 0;
}

// A run folder as the app makes it, with what git left in it.
QString makeRunFolder(const QString& under, const QString& prefix, qint64 pid, const char* suffix = "Ab12Cd") {
  const QString folder = QStringLiteral("%1/%2-%3-%4").arg(under, prefix).arg(pid).arg(QLatin1String(suffix));
  QDir().mkpath(folder + QStringLiteral("/tmp/objects"));
  QFile left(folder + QStringLiteral("/tmp/objects/tmp_pack_x"));
  if (left.open(QIODevice::WriteOnly)) left.write(QByteArray(4096, 'p'));
  // git leaves some of what it writes read-only.
  left.setPermissions(QFileDevice::ReadOwner);
  return folder;
}

class ProcessTemporaryFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    m_live.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(m_live.waitForStarted(60000));
    m_ended = endedProcess();
    ASSERT_GT(m_ended, 0);
  }
  void TearDown() override {
    m_live.kill();
    m_live.waitForFinished(60000);
  }

  const QString m_folder = test::makeTempFolder(QStringLiteral("system-temporary"));
  QProcess m_live;
  qint64 m_ended = 0;
};

TEST_F(ProcessTemporaryFolders, AnEndedProcesssFoldersGoAndALiveOnesStay) {
  const QString git = QLatin1String(kGitRunFolderPrefix);
  const QString deadGit = makeRunFolder(m_folder, git, m_ended);
  const QString deadProbe = makeRunFolder(m_folder, QLatin1String(kNamespaceProbeFolderPrefix), m_ended);
  const QString deadDecoded = makeRunFolder(m_folder, QLatin1String(kDecodedRecordingFolderPrefix), m_ended, "x9Y8z7");
  const QString liveGit = makeRunFolder(m_folder, git, m_live.processId());
  const QString ownGit = makeRunFolder(m_folder, git, ::getpid());

  EXPECT_EQ(removeTemporaryFoldersOfEndedProcesses(processTemporaryFolderPrefixes(), m_folder), 3);
  EXPECT_FALSE(QFileInfo::exists(deadGit));
  EXPECT_FALSE(QFileInfo::exists(deadProbe));
  EXPECT_FALSE(QFileInfo::exists(deadDecoded));
  EXPECT_TRUE(QFileInfo::exists(liveGit + QStringLiteral("/tmp/objects/tmp_pack_x")));
  EXPECT_TRUE(QFileInfo::exists(ownGit + QStringLiteral("/tmp/objects/tmp_pack_x")));
}

// Only what is named as one of the app's folders of an ended process is
// touched: no folder named otherwise, no folder of a prefix not asked for,
// no file, and never a link or what it points to.
TEST_F(ProcessTemporaryFolders, NothingNamedOtherwiseNorALinkNorAFileIsTouched) {
  const QString ended = QString::number(m_ended);
  const QStringList others{
      QStringLiteral("tavlin-git-Ab12Cd"),  // named without its process, as older versions did
      QStringLiteral("tavlin-git-%1").arg(ended),
      QStringLiteral("tavlin-gitty-%1-Ab12Cd").arg(ended),
      QStringLiteral("tavlin-git-%1-Ab").arg(ended),
      QStringLiteral("tavlin-git-0-Ab12Cd"),
      QStringLiteral("tavlin-git--%1-Ab12Cd").arg(ended),
      QStringLiteral("my-tavlin-git-%1-Ab12Cd").arg(ended),
  };
  for (const QString& name : others) ASSERT_TRUE(QDir().mkpath(m_folder + u'/' + name));
  const QString target = test::makeTempFolder(QStringLiteral("linked"));
  ASSERT_TRUE(test::putFile(target + QStringLiteral("/kept.md"), "kept"));
  const QString link = QStringLiteral("%1/tavlin-git-%2-Link01").arg(m_folder, ended);
  ASSERT_TRUE(QFile::link(target, link));
  const QString file = QStringLiteral("%1/tavlin-git-%2-File01").arg(m_folder, ended);
  ASSERT_TRUE(test::putFile(file, "a file"));
  const QString otherPrefix = makeRunFolder(m_folder, QStringLiteral("brevio-elsewhere"), m_ended);

  EXPECT_EQ(removeTemporaryFoldersOfEndedProcesses({QLatin1String(kGitRunFolderPrefix)}, m_folder), 0);
  for (const QString& name : others) EXPECT_TRUE(QFileInfo::exists(m_folder + u'/' + name)) << name.toStdString();
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/kept.md")));
  EXPECT_TRUE(QFileInfo::exists(file));
  EXPECT_TRUE(QFileInfo::exists(otherPrefix));
}

// In a temporary folder every user shares, a folder of another user's named
// as an ended run of the app stays: it is not this user's to remove.
TEST_F(ProcessTemporaryFolders, AnotherUsersFolderStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user takes root";
  const QString theirs = makeRunFolder(m_folder, QLatin1String(kGitRunFolderPrefix), m_ended);
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), kNobody, kNobody), 0);
  EXPECT_EQ(removeTemporaryFoldersOfEndedProcesses(processTemporaryFolderPrefixes(), m_folder), 0);
  EXPECT_TRUE(QFileInfo::exists(theirs + QStringLiteral("/tmp/objects/tmp_pack_x")));
}

TEST(ProcessTemporaryFolderTemplate, NamesThisProcessInTheSystemsTemporaryFolder) {
  const QString made = processTemporaryFolderTemplate(QLatin1String(kGitRunFolderPrefix));
  EXPECT_EQ(made.toStdString(),
            (QDir::tempPath() + QStringLiteral("/tavlin-git-%1-XXXXXX").arg(::getpid())).toStdString());
  // What QTemporaryDir makes of it is what a later launch reads as this process's.
  QTemporaryDir folder(made);
  ASSERT_TRUE(folder.isValid());
  const QString name = QFileInfo(folder.path()).fileName();
  const QString copy = test::makeTempFolder(QStringLiteral("system-temporary")) + u'/' + name;
  ASSERT_TRUE(QDir().mkpath(copy));
  EXPECT_EQ(removeTemporaryFoldersOfEndedProcesses(processTemporaryFolderPrefixes(), QFileInfo(copy).path()), 0);
  EXPECT_TRUE(QFileInfo::exists(copy));
}

}  // namespace
}  // namespace brevio
