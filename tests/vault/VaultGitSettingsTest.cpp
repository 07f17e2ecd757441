#include "vault/VaultGitSettings.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(VaultGitSettingsTest, RemoteAddressesGitReachesWithItsOwnTransportsAreAllowed) {
  for (const char* address : {
           "/srv/notes.git",
           "../notes.git",
           "notes",  // a remote's name in branch.<name>.remote
           ".",
           "./odd:name.git",  // a slash before the colon: a path, not ssh
           "file:///srv/notes.git",
           "https://git.example.invalid/me/notes.git",
           "https://me:token@git.example.invalid/notes.git",
           "http://git.example.invalid/notes.git",
           "ssh://git@example.invalid:2222/me/notes.git",
           "git+ssh://example.invalid/notes.git",
           "git://example.invalid/notes.git",
           "git@example.invalid:me/notes.git",
           "example.invalid:notes.git",
       }) {
    EXPECT_EQ(refusedRemoteAddress(QString::fromUtf8(address)), std::nullopt) << address;
  }
}

TEST(VaultGitSettingsTest, RemoteAddressesThatRunAProgramOrPassForAnOptionAreRefusedWithTheReason) {
  const QString dash = QStringLiteral("the address begins with a dash, which git could take for an option");
  const struct {
    const char* address;
    QString reason;
  } cases[] = {
      {"ext::sh -c touch% /tmp/x", QStringLiteral("the address uses ext::, which makes git run a program")},
      {"fd::7", QStringLiteral("the address uses fd::, which makes git run a program")},
      {"file::/srv/notes.git", QStringLiteral("the address uses file::, which makes git run a program")},
      {"gcrypt::/srv/notes.git", QStringLiteral("the address uses gcrypt::, which makes git run a program")},
      {"gopher://example.invalid/notes", QStringLiteral("the address uses gopher://, which git hands to a helper program")},
      {"HTTPS://example.invalid/notes", QStringLiteral("the address uses HTTPS://, which git hands to a helper program")},
      {"--upload-pack=touch /tmp/x", dash},
      {"-oProxyCommand=touch /tmp/x:notes", dash},
      {"git@-oProxyCommand=touch:notes", dash},
      {"ssh://-oProxyCommand=touch%20x/notes", dash},
      {"ssh://me@-oProxyCommand=touch/notes", dash},
      {"git+ssh://-oProxyCommand=touch/notes", dash},
      {"", QStringLiteral("the address is empty")},
      {"/srv/notes\n.git", QStringLiteral("the address holds control characters")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusedRemoteAddress(QString::fromUtf8(c.address)), std::optional<QString>(c.reason)) << c.address;
  }
}

// One setting as a file holds it: "[section "sub"] name = value".
GitConfigEntry entryOf(const QByteArray& text) {
  const GitConfig config = readGitConfig(text);
  EXPECT_FALSE(config.error) << text.constData();
  EXPECT_EQ(config.entries.size(), 1) << text.constData();
  return config.entries.value(0);
}

TEST(VaultGitSettingsTest, OnlyTheKeysANotesFolderNeedsAreAllowedInTheFormsGitWritesThem) {
  const struct {
    const char* text;
    bool refused;
  } cases[] = {
      {"[core]\nrepositoryformatversion = 1", false},
      {"[core]\nbare = false", false},
      {"[core]\nautocrlf = input", false},
      {"[core]\nlogallrefupdates = always", false},
      {"[remote \"My.Notes\"]\nurl = /srv/notes.git", false},  // a subsection with dots and capitals
      {"[remote \"origin\"]\nfetch = +refs/heads/*:refs/remotes/origin/*", false},
      {"[remote \"origin\"]\nfetch = +refs/heads/main:refs/remotes/origin/main", false},  // clone --single-branch
      {"[branch \"main\"]\nmerge = refs/heads/main", false},
      {"[branch \"main\"]\nrebase = merges", false},
      {"[branch \"main\"]\nremote = origin", false},
      {"[pull]\nrebase = TRUE", false},
      {"[pull]\nrebase", false},  // a key without "=" is true
      {"[user]\nemail = me@example.invalid", false},
      {"[user]\nname = Ren\xc3\xa9 \xe5\xbc\xa0", false},
      {"[init]\ndefaultbranch = main", false},
      {"[extensions]\nobjectformat = sha256", false},
      {"[receive]\ndenyCurrentBranch = warn", false},
      {"[core]\nsharedRepository = group", false},
      {"[user \"origin\"]\nname = x", true},  // a subsection where none belongs
      {"[remote]\nurl = /srv/notes.git", true},  // and none where one does
      {"[remote \"origin\"]\nuploadpack = git-upload-pack", true},
      {"[remote \"origin\"]\nvcs = hg", true},
      {"[remote \"origin\"]\nmirror = true", true},
      {"[remote \"origin\"]\nfetch = +refs/*:refs/*", true},  // what clone --mirror writes
      {"[remote \"origin\"]\nfetch = +refs/heads/*:refs/heads/*", true},
      {"[remote \"origin\"]\nfetch = +refs/heads/*:refs/remotes/other/*", true},
      {"[remote \"origin\"]\nfetch = +refs/heads/main:refs/remotes/origin/other", true},
      {"[remote \"origin\"]\nfetch = refs/tags/*:refs/tags/*", true},
      {"[branch \"main\"]\nmerge = refs/tags/v1", true},
      {"[branch \"main\"]\nremote = ../elsewhere", true},
      {"[branch \"main\"]\nrebase = i", true},
      {"[pull]\nrebase = interactive", true},
      {"[core]\nbare = maybe", true},
      {"[core]\nrepositoryformatversion = 2", true},
      {"[core]\neol = cr", true},
      {"[user]\nname", true},  // a name without a value
      {"[receive]\ndenyCurrentBranch = updateInstead", true},
      {"[core]\nsshcommand = ssh", true},
      {"[gpg \"ssh\"]\ndefaultkeycommand = ssh-add -L", true},
      {"[include]\npath = other.cfg", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusalOf(entryOf(c.text)).has_value(), c.refused) << c.text;
  }
  // A refspec runs nothing; its sentence must not say it does.
  const auto mirror = refusalOf(entryOf("[remote \"origin\"]\nfetch = +refs/*:refs/*"));
  ASSERT_TRUE(mirror);
  EXPECT_FALSE(mirror->runsProgram);
  EXPECT_TRUE(mirror->reason.contains(QStringLiteral("+refs/heads/*:refs/remotes/origin/*")));
}

}  // namespace
}  // namespace brevio
