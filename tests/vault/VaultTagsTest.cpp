#include "VaultFixture.h"

#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::noteText;
using test::VaultFixture;

TEST(Tags, CleaningAndTheTagsLine) {
  EXPECT_EQ(VaultStore::cleanedTag("client a, b"), "client a b");
  EXPECT_EQ(VaultStore::cleanedTag("#a   b#"), "a  b");  // one pass: three spaces leave two
  EXPECT_EQ(VaultStore::cleanedTag(" #, \n"), "");
  const QString withMeeting = noteText({"tags: [Meeting, work]"});
  EXPECT_EQ(VaultStore::reservedTags(withMeeting), QStringList{"Meeting"});
  EXPECT_EQ(VaultStore::normalizedTags({"meeting", "job", "", "job"}, withMeeting), "[Meeting, job, job]");
  EXPECT_EQ(VaultStore::normalizedTags({"Meeting", "x"}, noteText({"tags: work"})), "[Meeting, x]");
  EXPECT_EQ(VaultStore::normalizedTags({}, noteText({"tags: work"})), "[]");
  EXPECT_EQ(VaultStore::retagged({"Work", "work", "other"}, "work", "job"), (QStringList{"job", "other"}));
  EXPECT_EQ(VaultStore::removingTag("WORK", {"work", "a", "Work"}), QStringList{"a"});
}

class VaultTags : public ::testing::Test {
 protected:
  VaultTags() : defaults(test::makeTempFolder("defaults") + "/defaults.json") {
    UserDefaults::overrideStandard(&defaults);
    defaults.set("vaultPath", vault.root());
    VaultGit::resetForTesting();
  }
  // A test's commit still runs on the git queue and reads these defaults and
  // the vault: it ends before either goes.
  ~VaultTags() override {
    VaultGit::queue().drain();
    UserDefaults::overrideStandard(nullptr);
  }

  QString lastSubject() {
    VaultGit::queue().drain();
    QProcess process;
    process.setWorkingDirectory(vault.root());
    process.start("/usr/bin/git", {"log", "-1", "--format=%s"});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
  }
  QString textOf(const QString& relative) { return QString::fromUtf8(vault.read(relative)); }

  VaultFixture vault;
  UserDefaults defaults;
};

TEST_F(VaultTags, RenameAcrossTheVault) {
  vault.write("meetings/a.md", noteText({"title: A", "tags: meeting, work"}, "body\n"));
  vault.write("meetings/b.md", noteText({"tags: [Work, work, x]"}));
  vault.write("meetings/c.md", noteText({"tags: other"}));
  EXPECT_EQ(VaultStore::renameTag("work", "Work"), std::nullopt);
  EXPECT_EQ(VaultStore::renameTag("work", "#, "), std::nullopt);
  EXPECT_EQ(VaultStore::renameTag("meeting", "call"), std::nullopt);
  EXPECT_EQ(VaultStore::renameTag("work", "job, now"), 2);
  EXPECT_EQ(textOf("meetings/a.md"), noteText({"title: A", "tags: [meeting, job now]"}, "body\n"));
  EXPECT_EQ(textOf("meetings/b.md"), noteText({"tags: [job now, x]"}));
  EXPECT_EQ(textOf("meetings/c.md"), noteText({"tags: other"}));
  EXPECT_EQ(lastSubject(), "Rename tag: work → job now");
}

TEST_F(VaultTags, RemoveAcrossTheVaultCountsWrittenNotesOnly) {
  vault.write("meetings/a.md", noteText({"tags: work"}));
  vault.write("meetings/b.md", noteText({"tags: work, y"}));
  vault.write("meetings/c.md", noteText({"tags: y"}));
  EXPECT_EQ(VaultStore::removeTag("nothing", "Delete tag: nothing"), std::nullopt);
  EXPECT_EQ(VaultStore::removeTag("WORK", "Delete tag: WORK"), 2);
  EXPECT_EQ(textOf("meetings/a.md"), noteText({"tags: []"}));
  EXPECT_EQ(textOf("meetings/b.md"), noteText({"tags: [\"y\"]"}));  // "y" is a YAML 1.1 boolean
  EXPECT_EQ(lastSubject(), "Delete tag: WORK");

}

TEST_F(VaultTags, ANoteThatCannotBeWrittenIsLoggedAndTheOthersCommit) {
  // A note that is a link is never written through, whoever runs the process.
  vault.write("meetings/a/d.md", noteText({"tags: z"}));
  QDir().mkpath(vault.path("meetings/b"));
  ASSERT_TRUE(QFile::link(vault.path("meetings/a/d.md"), vault.path("meetings/b/e.md")));
  LogCapture log;
  const auto written = VaultStore::removeTag("z", "Delete tag: z");
  EXPECT_EQ(written, 1);
  EXPECT_EQ(textOf("meetings/a/d.md"), noteText({"tags: []"}));
  EXPECT_TRUE(QFileInfo(vault.path("meetings/b/e.md")).isSymLink());
  EXPECT_TRUE(log.contains("“meetings/b/e.md” in " + vault.root() + " is a link"));
}

TEST(Tags, TagsAreWrittenAsAYamlListAndReadBack) {
  const QStringList tags{"Q3: plan", "[x", "yes", "2024", "a\"b", "plain tag", "x, y]", "émigré", "#hash"};
  const QString line = VaultStore::normalizedTags(tags, noteText({"tags: [meeting]"}));
  EXPECT_EQ(line, "[meeting, \"Q3: plan\", \"[x\", \"yes\", \"2024\", \"a\\\"b\", plain tag, \"x y]\", émigré, "
                  "hash]");
  const QString text = noteText({"tags: " + line});
  EXPECT_EQ(VaultStore::parseFrontmatter(text, {}).tags,
            (QStringList{"Q3: plan", "[x", "yes", "2024", "a\"b", "plain tag", "x y]", "émigré", "hash"}));
  // the older bare form still reads
  EXPECT_EQ(VaultStore::splitTags(u"meeting, work, 'a, b'"), (QStringList{"meeting", "work", "a, b"}));
}

}  // namespace
}  // namespace brevio
