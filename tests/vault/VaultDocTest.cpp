#include "VaultFixture.h"

#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"
#include "vault/VaultDoc.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::VaultFixture;

QStringList commits(const QString& vault) {
  VaultGit::queue().drain();
  QProcess process;
  process.setWorkingDirectory(vault);
  process.start("/usr/bin/git", {"log", "--format=%s", "--name-only"});
  process.waitForFinished(30000);
  return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

class VaultDocTest : public ::testing::Test {
 protected:
  VaultDocTest() {
    VaultGit::resetForTesting();
    VaultDoc::setExecutablePathForTesting("/opt/Tavlin's $HOME/`x`\\bin");
  }
  ~VaultDocTest() override { VaultDoc::setExecutablePathForTesting({}); }
  QString textOf(const QString& relative) { return QString::fromUtf8(vault.read(relative)); }
  VaultFixture vault;
};

TEST_F(VaultDocTest, TheBlockQuotesTheExecutableForAShell) {
  const QStringList lines = VaultDoc::block().split(u'\n');
  ASSERT_EQ(lines.size(), 55);
  EXPECT_EQ(lines.first(), VaultDoc::beginMarker());
  EXPECT_EQ(lines.last(), "<!-- brevio:end -->");
  EXPECT_EQ(lines[44], "    claude mcp add -s user tavlin -- '/opt/Tavlin'\\''s $HOME/`x`\\bin' --mcp");
  EXPECT_EQ(lines[45], "    codex mcp add tavlin -- '/opt/Tavlin'\\''s $HOME/`x`\\bin' --mcp");
  EXPECT_EQ(lines[21], "- `speakers: [\"Speaker 2: Dana\"]`: names the user set by hand, keyed by the diarizer's");
  EXPECT_TRUE(VaultDoc::beginMarker().startsWith("<!-- brevio:begin v2 (managed by Tavlin;"));
  EXPECT_EQ(VaultDoc::shellQuoted("plain"), "'plain'");
}

TEST(VaultDocMerge, KeepsTheUsersTextAroundTheBlock) {
  const QString block = VaultDoc::block();
  const QString oldBlock = "<!-- brevio:begin v1 (old) -->\nold guide\n<!-- brevio:end -->";
  struct Case {
    std::optional<QString> current;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {std::nullopt, block},
      {QString(), block},
      {QString("My notes\r\n"), QString("My notes\r\n\n\n") + block},
      {QString("before \xc3\xa9\n") + oldBlock + "\n after\n", QString("before \xc3\xa9\n") + block + "\n after\n"},
      {QString("<!-- brevio:end -->\n") + "<!-- brevio:begin v1 -->", QString("<!-- brevio:end -->\n<!-- brevio:begin v1 -->\n\n") + block},
      {QString("<!-- brevio:begin v1 -->\nno end"), QString("<!-- brevio:begin v1 -->\nno end\n\n") + block},
      {QString("<!-- brevio:end -->x") + VaultDoc::beginMarker(), std::nullopt},
      {QString("a\n") + block + "\nb", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VaultDoc::merge(block, c.current), c.expected) << c.current.value_or("<none>").toStdString();
  }
}

TEST_F(VaultDocTest, EnsureWritesOnceAndCommits) {
  VaultDoc::ensure(vault.root());
  EXPECT_EQ(textOf("AGENTS.md"), VaultDoc::block());
  EXPECT_EQ(textOf("CLAUDE.md"), VaultDoc::pointerText());
  EXPECT_EQ(commits(vault.root()), (QStringList{"Tavlin: agent access docs", "AGENTS.md", "CLAUDE.md"}));
  VaultDoc::ensure(vault.root());
  EXPECT_EQ(commits(vault.root()).size(), 3);

  // an older block inside the user's text is replaced; the rest stays byte for byte
  const QByteArray userText = "# Mine\r\n\t<keep>\n";
  vault.write("AGENTS.md", userText + "<!-- brevio:begin v1 -->\nold\n<!-- brevio:end -->\ntail\xc3\xa9");
  VaultDoc::ensure(vault.root());
  EXPECT_EQ(vault.read("AGENTS.md"), userText + VaultDoc::block().toUtf8() + "\ntail\xc3\xa9");
  EXPECT_EQ(commits(vault.root()).mid(0, 2), (QStringList{"Tavlin: agent access docs", "AGENTS.md"}));
}

// A drive that is not mounted, where notes were written (here: the folder
// moved off, as an unmount leaves its path): the guide waits for the notes
// folder itself, and makes nothing in its place.
TEST_F(VaultDocTest, NothingIsWrittenWhereNotesWereAndAreGone) {
  UserDefaults defaults(test::makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json"));
  UserDefaults::overrideStandard(&defaults);
  VaultStore::rememberVault(vault.root(), true);
  const QString unplugged = vault.root() + QStringLiteral(".unplugged");
  ASSERT_TRUE(QFile::rename(vault.root(), unplugged));
  VaultDoc::ensure(vault.root());
  EXPECT_FALSE(QFileInfo::exists(vault.root()));
  ASSERT_TRUE(QFile::rename(unplugged, vault.root()));
  UserDefaults::overrideStandard(nullptr);
}

TEST_F(VaultDocTest, AnUnreadableGuideIsLeftAloneAndTheUsersPointerKept) {
  vault.write("AGENTS.md", QByteArray("not \xff utf-8"));
  vault.write("CLAUDE.md", QByteArray("my own"));
  LogCapture log;
  VaultDoc::ensure(vault.root());
  EXPECT_EQ(vault.read("AGENTS.md"), QByteArray("not \xff utf-8"));
  EXPECT_EQ(vault.read("CLAUDE.md"), QByteArray("my own"));
  EXPECT_TRUE(log.contains("VaultDocs AGENTS.md exists but could not be read, left as is:"));
  EXPECT_TRUE(commits(vault.root()).isEmpty());

  VaultDoc::ensure(vault.path("missing"));
  EXPECT_FALSE(QFile::exists(vault.path("missing")));
}

TEST_F(VaultDocTest, AGuideThatLinksOutOfTheVaultIsNeverFollowed) {
  VaultFixture home;
  const QString rc = home.write(".bashrc", QByteArray("export PATH=/usr/bin\n"));
  ASSERT_TRUE(QFile::setPermissions(rc, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ReadOther));
  ASSERT_TRUE(QFile::link(rc, vault.path("AGENTS.md")));
  ASSERT_TRUE(QFile::link(home.path("pointer.md"), vault.path("CLAUDE.md")));
  LogCapture log;
  VaultDoc::ensure(vault.root());
  EXPECT_EQ(home.read(".bashrc"), QByteArray("export PATH=/usr/bin\n"));
  EXPECT_EQ(permissionBits(rc), 0644);
  EXPECT_FALSE(QFile::exists(home.path("pointer.md")));
  EXPECT_TRUE(QFileInfo(vault.path("AGENTS.md")).isSymLink());
  EXPECT_TRUE(log.contains("“AGENTS.md” in " + vault.root() + " is a link"));
  EXPECT_TRUE(log.contains("“CLAUDE.md” is not a file of the vault's own, left as is"));
  EXPECT_TRUE(commits(vault.root()).isEmpty());
}

}  // namespace
}  // namespace brevio
