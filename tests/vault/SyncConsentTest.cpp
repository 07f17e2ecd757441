// A remote that leads to a repository of this computer syncs only once the
// user allowed that very place for the notes folder, and a pull joins a
// history unrelated to the notes folder's only once the user allowed it:
// the answer is kept for the place git's far side really works in, so a
// link moved after the answer leads to a place that is asked for again.

#include "GitFixtures.h"
#include "GitLayersForTesting.h"
#include "VaultFixture.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"
#include "vault/SyncConsent.h"
#include "vault/VaultGit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using namespace test;

class SyncConsentTest : public ::testing::Test {
 protected:
  SyncConsentTest() : defaults(makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json")) {
    UserDefaults::overrideStandard(&defaults);
    VaultGit::resetForTesting();
    VaultGit::setGitProcessProbeForTesting([] { return false; });
    switchSyncConsentOff(false);
    NotificationCenter::shared().observe(VaultGit::kRepositoryRefused, &context, [this](const QVariant& payload) {
      refusals.append(announcedRefusalFrom(payload));
    });
  }
  ~SyncConsentTest() override {
    VaultGit::queue().drain();
    switchSyncConsentOff(true);
    VaultGit::setGitProcessProbeForTesting({});
    UserDefaults::overrideStandard(nullptr);
  }

  // A commit run, then the consent it asked for, if it asked.
  std::optional<SyncConsent> commitAndAsk(const VaultFixture& vault, const QString& note) {
    refusals.clear();
    vault.write(note, QByteArray("A note\n"));
    commitAndWait({note}, "Note", vault.root());
    QCoreApplication::processEvents();
    for (const AnnouncedRefusal& refusal : refusals) {
      if (refusal.consent) return refusal.consent;
    }
    return std::nullopt;
  }

  void allowedPlaceSyncsAndAMovedLinkIsAskedFor();

  UserDefaults defaults;
  QObject context;
  QList<AnnouncedRefusal> refusals;
};

QString repositoryWithNote(const QString& folder, const QString& note) {
  git(QDir::tempPath(), {"init", "-q", folder});
  writeFile(folder + "/" + note, "secret\n");
  git(folder, {"add", "-A"});
  git(folder, {"-c", "user.name=T", "-c", "user.email=t@t", "commit", "-qm", "Mine"});
  return QFileInfo(folder).canonicalFilePath();
}

TEST_F(SyncConsentTest, AFolderRemoteSyncsOnlyWithThePlaceTheUserAllowedAndALinkMovedSinceIsAskedForAgain) {
  for (const bool checkOff : {false, true}) {
    SCOPED_TRACE(checkOff ? "the check switched off" : "both layers");
    switchGitCheckOff(checkOff);
    allowedPlaceSyncsAndAMovedLinkIsAskedFor();
    switchGitCheckOff(false);
  }
}

void SyncConsentTest::allowedPlaceSyncsAndAMovedLinkIsAskedFor() {
  VaultGit::resetForTesting();
  VaultFixture vault;
  git(vault.root(), {"init", "-q"});
  const QString peers = makeTempFolder(QStringLiteral("peers"));
  const QString mine = makeTempFolder(QStringLiteral("mine"));
  git(QDir::tempPath(), {"init", "-q", "--bare", peers + "/notes.git"});
  const QString peerPlace = QFileInfo(peers + "/notes.git").canonicalFilePath();
  const QString otherPlace = repositoryWithNote(mine + "/notes.git", "bank.gpg") + "/.git";
  // The remote reaches the peer through a link to its folder, beside the vault.
  const QString link = vault.root() + "-shared";
  ASSERT_TRUE(QFile::link(peers, link));
  git(vault.root(), {"remote", "add", "origin", "../" + QFileInfo(link).fileName() + "/notes.git"});

  const std::optional<SyncConsent> asked = commitAndAsk(vault, "meetings/a.md");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->kind, SyncConsent::Kind::localPlace);
  EXPECT_EQ(asked->place, peerPlace);
  EXPECT_EQ(git(peers + "/notes.git", {"for-each-ref"}), QString()) << "pushed before the user allowed it";
  EXPECT_TRUE(refusals.first().sentence.contains("leads to " + peerPlace + " on this computer"))
      << refusals.first().sentence.toStdString();

  allow(*asked);
  EXPECT_FALSE(commitAndAsk(vault, "meetings/b.md"));
  EXPECT_EQ(git(peers + "/notes.git", {"log", "-1", "--format=%s"}), QStringLiteral("Note"));

  // The link now leads to a folder holding another repository of the user's.
  ASSERT_TRUE(QFile::remove(link));
  ASSERT_TRUE(QFile::link(mine, link));
  const std::optional<SyncConsent> again = commitAndAsk(vault, "meetings/c.md");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->place, otherPlace);
  EXPECT_EQ(git(mine + "/notes.git", {"log", "--all", "--format=%s"}), QStringLiteral("Mine"));
  EXPECT_FALSE(QFile::exists(vault.root() + "/bank.gpg"));
}

TEST_F(SyncConsentTest, APullJoinsAnUnrelatedHistoryOnlyOnceTheUserAllowedItAndARelatedOneWithoutAsking) {
  struct Case {
    const char* what;
    bool related;
  };
  for (const Case& c : {Case{"a clone of the notes folder's own history", true}, Case{"an unrelated history", false}}) {
    VaultFixture vault;
    const QString origin = makeTempFolder(QStringLiteral("origin")) + "/notes.git";
    git(QDir::tempPath(), {"init", "-q", "--bare", origin});
    git(vault.root(), {"init", "-q"});
    git(vault.root(), {"remote", "add", "origin", origin});
    allow({SyncConsent::Kind::localPlace, vault.root(), QStringLiteral("origin"), QFileInfo(origin).canonicalFilePath()});
    if (c.related) {
      ASSERT_FALSE(commitAndAsk(vault, "meetings/a.md")) << c.what;
      ASSERT_TRUE(commitAndPush(cloneOf(origin), "meetings/theirs.md", "Theirs\n")) << c.what;
    } else {
      const QString unrelated = repositoryWithNote(makeTempFolder(QStringLiteral("unrelated")) + "/repo", "theirs.md");
      git(unrelated, {"push", "-q", origin, "HEAD:refs/heads/" + git(unrelated, {"symbolic-ref", "--short", "HEAD"})});
      git(vault.root(), {"fetch", "-q", "origin"});
      ASSERT_FALSE(commitAndAsk(vault, "meetings/a.md")) << c.what;  // pushing found no upstream yet
      git(vault.root(), {"branch", "-q", "--set-upstream-to=origin/" + git(unrelated, {"symbolic-ref", "--short", "HEAD"})});
    }
    const QString before = git(origin, {"rev-parse", "HEAD"});
    const std::optional<SyncConsent> asked = commitAndAsk(vault, "meetings/b.md");
    if (c.related) {
      EXPECT_FALSE(asked) << c.what;
      EXPECT_TRUE(QFile::exists(vault.path("meetings/theirs.md"))) << c.what;
      continue;
    }
    ASSERT_TRUE(asked) << c.what;
    EXPECT_EQ(asked->kind, SyncConsent::Kind::unrelatedHistory);
    EXPECT_FALSE(QFile::exists(vault.path("theirs.md"))) << "pulled before the user allowed it";
    EXPECT_EQ(git(origin, {"rev-parse", "HEAD"}), before) << "pushed before the user allowed it";
    allow(*asked);
    EXPECT_FALSE(commitAndAsk(vault, "meetings/c.md"));
    EXPECT_TRUE(QFile::exists(vault.path("theirs.md")));
    EXPECT_EQ(git(origin, {"log", "-1", "--format=%s"}), QStringLiteral("Note"));
  }
}

}  // namespace
}  // namespace brevio
