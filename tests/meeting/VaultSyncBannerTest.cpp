// The banner that says the notes stopped reaching the notes folder's
// remote, against real repositories: a remote whose host cannot be found
// shows it, a push that reaches the remote again takes it away, and so does
// a change of the notes folder; a failure met by the run that the user's
// Allow let through is shown once the Allow goes.
#include "meeting/VaultSyncBanner.h"

#include "meeting/VaultRefusalBanner.h"

#include "GitInFolder.h"
#include "panel/BrevioModel.h"
#include "platform/core/UserDefaults.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"
#include "vault/SyncConsent.h"
#include "vault/VaultGit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace brevio {
namespace {

bool git(const QString& folder, const QStringList& arguments) { return test::gitInFolder(folder, arguments); }

// A push to a host that cannot be found takes a resolver's answer.
bool waitFor(const std::function<bool()>& done) { return test::pumpUntil(done, 30000); }

class VaultSyncBannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VaultGit::resetForTesting();
    UserDefaults::overrideStandard(&defaults);
    ASSERT_TRUE(git(QDir::tempPath(), {"init", "-q", "--bare", peer}));
    ASSERT_TRUE(QDir(vault).mkpath(QStringLiteral("meetings")));
    ASSERT_TRUE(git(vault, {"init", "-q"}) && git(vault, {"remote", "add", "origin", kUnreachable}));
    // The user allowed the peer, a folder of this computer, as the remote.
    allow(SyncConsent{SyncConsent::Kind::localPlace, vault, QStringLiteral("origin"),
                      QFileInfo(peer).canonicalFilePath()});
  }
  void TearDown() override {
    VaultGit::queue().drain();
    UserDefaults::overrideStandard(nullptr);
  }

  void commitNote(const char* name) {
    const QString path = QStringLiteral("meetings/%1.md").arg(QLatin1String(name));
    ASSERT_TRUE(test::putFile(QDir(vault).filePath(path), QByteArray(name) + '\n'));
    VaultGit::commit({path}, QStringLiteral("Note %1").arg(QLatin1String(name)), vault);
  }

  static constexpr char kUnreachable[] = "ssh://git@nowhere.invalid/notes.git";
  UserDefaults defaults{test::makeTempFolder(QStringLiteral("defaults")) + QStringLiteral("/defaults.json")};
  QString vault = test::makeTempFolder(QStringLiteral("notes"));
  QString peer = test::makeTempFolder(QStringLiteral("peer")) + QStringLiteral("/notes.git");
  BrevioModel model;
};

TEST_F(VaultSyncBannerTest, ARemoteThatCannotBeReachedIsSaidUntilAPushReachesIt) {
  VaultSyncBanner banner(model);
  commitNote("a");
  ASSERT_TRUE(waitFor([&] { return model.banner().has_value(); })) << "the failed push said nothing";
  const QString text = model.banner()->text;
  EXPECT_TRUE(text.startsWith(QStringLiteral("Notes stopped reaching the remote origin (git says: "))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("nowhere.invalid"))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(QStringLiteral("They are safe on this computer; check your connection and the remote's "
                                           "address, and Tavlin syncs again with the next note.")))
      << text.toStdString();
  EXPECT_EQ(model.banner()->kind, BrevioModel::Banner::Kind::Problem);

  ASSERT_TRUE(git(vault, {"remote", "set-url", "origin", peer}));
  commitNote("b");
  EXPECT_TRUE(waitFor([&] { return !model.banner().has_value(); })) << "the banner outlived the failure";
  EXPECT_TRUE(git(peer, {"rev-parse", "-q", "--verify", "HEAD"})) << "nothing reached the peer";
}

TEST_F(VaultSyncBannerTest, ANotesFolderChangeTakesItAwayAndABannerOfAnotherCauseStays) {
  VaultSyncBanner banner(model);
  commitNote("a");
  ASSERT_TRUE(waitFor([&] { return model.banner().has_value(); }));
  UserDefaults::standard().set(QStringLiteral("vaultPath"), test::makeTempFolder(QStringLiteral("other")));
  QCoreApplication::processEvents();
  EXPECT_FALSE(model.banner().has_value()) << "another folder's banner stayed";

  const QString microphone = QStringLiteral("The microphone stopped responding; the note has what was recorded.");
  model.setProblemText(microphone);
  commitNote("b");
  VaultGit::queue().drain();
  QTest::qWait(100);
  ASSERT_TRUE(model.banner().has_value());
  EXPECT_EQ(model.banner()->text, microphone);
}

// The remote leads to a repository of this computer with the branch checked
// out, so git refuses the push: asked for first, then allowed, the push
// fails, and the library says so rather than nothing once the Allow has gone.
TEST_F(VaultSyncBannerTest, AFailureOfTheRunTheAllowLetThroughIsShownOnceTheAllowGoes) {
  const QString place = test::makeTempFolder(QStringLiteral("place")) + QStringLiteral("/notes.git");
  ASSERT_TRUE(git(QDir::tempPath(), {"init", "-q", place}));
  ASSERT_TRUE(git(vault, {"remote", "set-url", "origin", place}));
  VaultRefusalBanner refusal(model, [this] { return vault; });
  VaultSyncBanner banner(model);
  commitNote("a");
  ASSERT_TRUE(waitFor([&] { return model.banner().has_value(); }));
  const BrevioModel::Banner asked = *model.banner();
  ASSERT_EQ(asked.actionLabel, QStringLiteral("Allow")) << asked.text.toStdString();

  asked.action();
  ASSERT_TRUE(waitFor([&] { return model.banner() && model.banner()->text != asked.text; }))
      << "the failed push said nothing: " << (model.banner() ? model.banner()->text.toStdString() : "no banner");
  const QString text = model.banner()->text;
  EXPECT_TRUE(text.startsWith(QStringLiteral("Notes stopped reaching the remote origin (git says: "))) << text.toStdString();
  EXPECT_FALSE(model.banner()->actionLabel.has_value());
}

}  // namespace
}  // namespace brevio
