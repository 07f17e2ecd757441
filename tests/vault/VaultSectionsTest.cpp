#include "vault/VaultStore.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

const QString kNote = QStringLiteral(
    "---\ntitle: A\n---\n# A\n\n## Summary\nShort.\n\n## Your notes\nmine\n\n## Decisions\n- one\n\n## Transcript\n"
    "<details>\n[0:05] You: Hello there\n[1:02:03] Speaker 1: Hi: all\n[x] Speaker 2: not a stamp\n</details>\n");

TEST(TranscriptStart, FindsTheHeadingOrTheFirstStampedLine) {
  struct Case {
    const char* text;
    std::optional<qsizetype> expected;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"## Transcript\n[0:01] A: b", 0},
      {"x\n## Transcript  \n[0:01] A: b", 1},
      {"x\n## Transcript\ny\n## Transcript\n", 17},  // the later heading wins
      {"x\n## Transcripts\n  ## Transcript\n## transcript\n", std::nullopt},
      {"# T\n## Notes\ntext\n[0:05] Speaker 1: hi\n", 3},  // the heading above the first stamped line
      {"intro\n[0:05] Speaker 1: hi\n", 5},
      {"## Notes\n[5] Speaker 1: hi\n", std::nullopt},  // a one-part code is no time code
      {"## Notes\n[0:05] no colon\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VaultStore::transcriptStart(QString::fromUtf8(c.text)), c.expected) << c.text;
  }
  const QString text = "x\n## Transcript\n";
  const qsizetype at = *VaultStore::transcriptStart(text);
  EXPECT_EQ(text.left(at), "x");
  EXPECT_EQ(text.mid(at), "\n## Transcript\n");
}

TEST(TranscriptLines, ReadsStampedTurnsOrPlainLines) {
  const auto lines = VaultStore::transcriptLines(kNote);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], (AttributedLine{"You", "Hello there", 5, 5}));
  EXPECT_EQ(lines[1], (AttributedLine{"Speaker 1", "Hi: all", 3723, 3723}));
  EXPECT_EQ(lines[2], (AttributedLine{"Speaker 2", "not a stamp", 0, 0}));

  const auto plain = VaultStore::transcriptLines("# T\r\n## Transcript\r\n<details>\r\nfirst line\r\n\r\n## Next\r\n  second  \r\n");
  ASSERT_EQ(plain.size(), 2);
  EXPECT_EQ(plain[0], (AttributedLine{"", "first line", 0, 0}));
  EXPECT_EQ(plain[1], (AttributedLine{"", "second", 0, 0}));
  EXPECT_TRUE(VaultStore::transcriptLines("# No transcript\n").isEmpty());
}

TEST(NoteSections, OwnSectionsAndTheUsersNotes) {
  EXPECT_EQ(VaultStore::bodyAfterFrontmatter("---\na: b\n---\nbody\n"), "body\n");
  EXPECT_EQ(VaultStore::bodyAfterFrontmatter("---\nunclosed\n"), "---\nunclosed\n");
  EXPECT_EQ(VaultStore::notesBody(kNote), "## Summary\nShort.\n\n## Your notes\nmine\n\n## Decisions\n- one");
  EXPECT_EQ(VaultStore::notesBody("# One\n# Two\ntext"), "# Two\ntext");
  EXPECT_EQ(VaultStore::yourNotes(kNote), "## Your notes\nmine");
  EXPECT_EQ(VaultStore::yourNotes("# T\n## Your notes \t\nlast\n## Transcript\n[0:01] A: b\n"), "## Your notes \t\nlast");
  EXPECT_EQ(VaultStore::yourNotes("# T\n## Your Notes\nx\n"), std::nullopt);
  EXPECT_EQ(VaultStore::yourNotes("# T\n## Your notes\n"), "## Your notes");
}

TEST(NoteSections, ReplacingTheOwnSectionsKeepsFrontMatterTitleAndTranscript) {
  EXPECT_EQ(VaultStore::replacingNotesBody(kNote, "\n## Summary\nNew.\n\n"),
            "---\ntitle: A\n---\n# A\n\n## Summary\nNew.\n\n## Transcript\n<details>\n[0:05] You: Hello there\n"
            "[1:02:03] Speaker 1: Hi: all\n[x] Speaker 2: not a stamp\n</details>\n");
  EXPECT_EQ(VaultStore::replacingNotesBody("plain\n## Transcript\n[0:01] A: b\n\n", "New"),
            "New\n\n## Transcript\n[0:01] A: b\n");
  EXPECT_EQ(VaultStore::replacingNotesBody("---\nt: x\n---\n# T\nold", "New"), "---\nt: x\n---\n# T\n\nNew\n");
}

TEST(NoteSections, TheShareableBodyLeavesOutFrontMatterTitleAndTranscript) {
  const struct {
    const char* body;
    const char* shared;
  } cases[] = {
      {"---\ntitle: x\n---\n\n# Plan\n\n## Notes\n- a\n\n## Transcript\n[0:01] You: secret\n", "## Notes\n- a"},
      {"---\r\ntitle: x\r\n---\r\n# Plan\r\ntext\r\n", "text"},
      {"---\nunclosed front matter\n# Plan\nbody", "---\nunclosed front matter\nbody"},
      {"# One\n# Two\ntext", "# Two\ntext"},
      {"intro\n##  Transcript \nkept: only the heading itself cuts\n## Transcript  \n[0:01] cut", "intro\n##  Transcript \nkept: only the heading itself cuts"},
      {"text\n## Transcripts\nstays", "text\n## Transcripts\nstays"},
      {"  \n\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VaultStore::shareableBody(QString::fromUtf8(c.body)), QString::fromUtf8(c.shared)) << c.body;
}

}  // namespace
}  // namespace brevio
