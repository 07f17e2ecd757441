#include "vault/GitAttributesCheck.h"
#include "vault/GitConfigReader.h"

#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

namespace brevio {
namespace {

QStringList keysAndValues(const GitConfig& config) {
  QStringList read;
  for (const GitConfigEntry& entry : config.entries) {
    read << entry.key() + (entry.hasValue ? QStringLiteral("=") + entry.value : QString());
  }
  return read;
}

TEST(GitConfigReaderTest, ReadsGitsSyntaxAsGitDoes) {
  const struct {
    QByteArray text;
    QStringList read;
  } cases[] = {
      {"[core]\n\tbare = false\n", {"core.bare=false"}},
      {"\xef\xbb\xbf[Core]\nBare=false", {"core.bare=false"}},  // a byte-order mark; names fold to lower case
      {"[remote \"My \\\"Notes\\\\\"]\n url = /srv/n.git", {"remote.My \"Notes\\.url=/srv/n.git"}},
      {"[user] name = Ana", {"user.name=Ana"}},  // a setting on the header's line
      {"[pull]\n\trebase\n", {"pull.rebase"}},    // no value: a boolean true
      {"[user]\nname =\n", {"user.name="}},       // an empty value is a value
      {"[user]\nname = \"  Ana  \" # who\n", {"user.name=  Ana  "}},
      {"[user]\nname = Ana   Berg ; comment\n", {"user.name=Ana   Berg"}},
      {"[user]\nname = Ana\\\n Berg\n", {"user.name=Ana Berg"}},  // a continuation line
      {"[user]\nname = a\\tb\\n\\\"c\\\\\n", {"user.name=a\tb\n\"c\\"}},
      {"[user]\r\nname = Ana\r\n", {"user.name=Ana"}},
      {"# only\n; comments\n\n", {}},
      {"[user]\nname = Ren\xc3\xa9", {QString::fromUtf8("user.name=Ren\xc3\xa9")}},
      {"[user]\nname = \xd8\xb1\xd9\x86\xd8\xa7", {QString::fromUtf8("user.name=\xd8\xb1\xd9\x86\xd8\xa7")}},  // letters written right to left
  };
  for (const auto& c : cases) {
    const GitConfig config = readGitConfig(c.text);
    EXPECT_FALSE(config.error) << c.text.constData() << " " << config.error->reason.toStdString();
    EXPECT_EQ(keysAndValues(config), c.read) << c.text.constData();
  }
  const GitConfig lines = readGitConfig("[core]\n\n  bare = true\n[user]\n name = x\n");
  ASSERT_EQ(lines.entries.size(), 2);
  EXPECT_EQ(lines.entries[0].line, 3);
  EXPECT_EQ(lines.entries[1].line, 5);
}

TEST(GitConfigReaderTest, RefusesWhatItCannotPlaceWithTheLine) {
  const struct {
    QByteArray text;
    int line;
    const char* reason;
  } cases[] = {
      {"[user]\nname = Ren\xe9\n", 2, "a byte that is not UTF-8"},
      {"[user] name = Ren\xe9", 1, "a byte that is not UTF-8"},
      {"[user]\nname = \xc0\xaf", 2, "a byte that is not UTF-8"},       // an overlong slash
      {"[user]\nname = \xed\xa0\x80", 2, "a byte that is not UTF-8"},   // a surrogate
      {QByteArrayLiteral("[user]\nname = a\0b"), 2, "a control character"},
      {"[user]\nname = a\x1b[31m", 2, "a control character"},
      {"[user]\nname = Eve\rAna\n", 2, "a control character"},  // alone, a carriage return overprints the line
      {"[user]\nname = Ana\r", 2, "a control character"},
      {"[user]\nname = a\x7f", 2, "a control character"},
      {"[user]\nname = a\xc2\x9b" "31m", 2, "a control character"},  // C1's control sequence introducer
      {"[user]\nname = a\xc2\x85" "b", 2, "a control character"},    // C1's next line
      {"[user]\nname = a\xe2\x80\xae" "b", 2, "a character that changes the direction of text"},  // right-to-left override
      {"[user]\nname = a\xe2\x81\xa6" "b", 2, "a character that changes the direction of text"},  // left-to-right isolate
      {"[user]\nname = a\xe2\x80\x8f" "b", 2, "a character that changes the direction of text"},  // right-to-left mark
      {"[user]\nname = a\xd8\x9c" "b", 2, "a character that changes the direction of text"},      // Arabic letter mark
      {"[user]\nname = a\xe2\x80\x8b" "b", 2, "a character of no width"},                        // zero-width space
      {"[user]\nname = a\xe2\x80\x8d" "b", 2, "a character of no width"},                        // zero-width joiner
      {"[user]\nname = a\xe2\x81\xa0" "b", 2, "a character of no width"},                        // word joiner
      {"[user]\nname = a\xef\xbb\xbf" "b", 2, "a character of no width"},  // a byte-order mark past the start
      {"[core.x]\nbare = true", 1, "an old-style section header ([section.subsection]), which git reads in lower case"},
      {"[core\nbare = true", 1, "a section header that does not close"},
      {"[remote \"origin]\nurl = x", 1, "a section header that does not close"},
      {"[remote origin]\nurl = x", 1, "a section header that is not [section \"subsection\"]"},
      {"[remote \"origin\" ]\nurl = x", 1, "a section header that is not [section \"subsection\"]"},
      {"[]\nurl = x", 1, "a section name git does not accept"},
      {"bare = true\n", 1, "a setting before any section"},
      {"[core]\nba_re = true\n", 2, "a setting name git does not accept"},
      {"[core]\nbare # true\n", 2, "a setting name git does not accept"},
      {"[core]\n\n1bare = true\n", 3, "a line that is neither a section, a setting nor a comment"},
      {"[user]\nname = \"Ana\n", 2, "a value whose quotes do not close"},
      {"[user]\nname = \\x41\n", 2, "an escape git does not know"},
  };
  for (const auto& c : cases) {
    const GitConfig config = readGitConfig(c.text);
    ASSERT_TRUE(config.error) << c.text.constData();
    EXPECT_EQ(config.error->line, c.line) << c.text.constData();
    EXPECT_EQ(config.error->reason, QString::fromUtf8(c.reason)) << c.text.constData();
  }
}

TEST(GitConfigReaderTest, ReadsBackWhatGitWrote) {
  // Values and subsections with quotes, backslashes, blanks at the ends,
  // comment signs, tabs, line ends and accents, as "git config" writes them.
  const QString folder = test::makeTempFolder(QStringLiteral("written"));
  const QList<QPair<QString, QString>> settings = {
      {"user.name", " Ana \"A\\B\" #1 ; x "},
      {"user.email", QString::fromUtf8("ren\xc3\xa9" "e@example.invalid\tnext\nline")},
      {"remote.My \"Notes\\.url", "/srv/notes.git"},
      {"branch.main.rebase", "merges"},
  };
  QProcess git;
  git.start(QStringLiteral("/usr/bin/git"), {"init", "-q", folder});
  ASSERT_TRUE(git.waitForFinished(30000));
  for (const auto& [key, value] : settings) {
    git.start(QStringLiteral("/usr/bin/git"), {"-C", folder, "config", "--add", key, value});
    ASSERT_TRUE(git.waitForFinished(30000));
    ASSERT_EQ(git.exitCode(), 0) << key.toStdString();
  }
  QFile file(folder + QStringLiteral("/.git/config"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const GitConfig config = readGitConfig(file.readAll());
  ASSERT_FALSE(config.error) << config.error->reason.toStdString();
  for (const auto& [key, value] : settings) {
    const auto found = std::find_if(config.entries.begin(), config.entries.end(), [&](const GitConfigEntry& entry) {
      return entry.key().compare(key, Qt::CaseInsensitive) == 0;
    });
    ASSERT_NE(found, config.entries.end()) << key.toStdString();
    EXPECT_EQ(found->value, value) << key.toStdString();
  }
}

TEST(GitAttributesCheckTest, FindsEveryDriverAndWhatCannotBeRead) {
  const struct {
    QByteArray text;
    int line;  // 0: nothing found
    const char* driver;
  } cases[] = {
      {"*.md text eol=lf\n*.png binary -diff -merge\n*.pdf diff\n", 0, ""},
      {"  # *.md filter=lfs\n", 0, ""},  // a comment, as git reads one
      {"*.md text\n*.md  filter=lfs\n", 2, "filter=lfs"},
      {"*.md diff=evil", 1, "diff=evil"},
      {"*.md merge=ours", 1, "merge=ours"},
      {"\"a b\"filter=evil", 1, "b\"filter=evil"},
      {"[attr]notes FILTER=evil\n*.md notes", 1, "FILTER=evil"},
      {"*.md\t-filter=x", 1, "-filter=x"},
  };
  for (const auto& c : cases) {
    const auto found = driverAttribute(c.text);
    if (c.line == 0) {
      EXPECT_FALSE(found) << c.text.constData();
      continue;
    }
    ASSERT_TRUE(found) << c.text.constData();
    EXPECT_EQ(found->line, c.line) << c.text.constData();
    EXPECT_EQ(found->driver, QString::fromUtf8(c.driver)) << c.text.constData();
  }
  const auto bad = driverAttribute("*.md text\ncaf\xe9.md binary\n");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->line, 2);
  EXPECT_EQ(bad->unreadable, QStringLiteral("a byte that is not UTF-8"));
}

}  // namespace
}  // namespace brevio
