#include "library/editor/NoteDocument.h"
#include "vault/VaultStore.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace brevio {
namespace {

QString roundTrip(const QString& markdown, const QString& base = {}) {
  QTextDocument document;
  markdownToAttributed(markdown, document, base);
  return attributedToMarkdown(document);
}

// Notes as the vault keeps them: every construct the editor shows, written in
// the form it writes back.
const char* const kFixtureNotes[] = {
    R"(---
title: "Quarterly planning"
date: 2026-03-02T09:00:00Z
summary: "Budget, hiring and the launch date."
tags: ["planning", "q2"]
---

# Quarterly planning

## Summary

We agreed on the **budget** and moved the *launch* by a week.

## Decisions

1. Hire two engineers
2. Launch on _Friday_
  1. Announce on Thursday
  2. Write the post
3. Review in April

## Action items

- [ ] Mira drafts the job post
- [x] Sam books the room
  - [ ] Sam checks the projector
- Follow up with `finance-team` about the [forecast](https://example.com/forecast?q=1&r=(2))

> The plan is only as good as its owners.
>

---

```cpp
int main() { return 0; }
**not bold** # not a heading
```

```

```

Attached: [slides.pdf](attachments/2026-03-02-0900-quarterly-planning/slides.pdf) and ![whiteboard](attachments/2026-03-02-0900-quarterly-planning/board.png)
  Indented plain line with trailing spaces   
snake_case_name and 2*3*4 stay plain

## Transcript

[0:01] You: Let's start.
[0:05] Speaker 1: Sure.
)",
    R"(---
title: "Notes only"
---

# Notes only

Just a paragraph, no transcript.
)",
    R"(# Without front matter

###### Deep heading
- one
  - two
    - three

[00:00:03] Alex: hello
)",
};

TEST(NoteDocumentTest, FixtureNotesSavedUnchangedKeepEveryByte) {
  for (const char* fixture : kFixtureNotes) {
    const QString file = QString::fromUtf8(fixture);
    const QString notes = VaultStore::notesBody(file);
    const QString saved = VaultStore::replacingNotesBody(file, roundTrip(notes, QStringLiteral("/nonexistent")));
    EXPECT_EQ(saved.toStdString(), file.toStdString());
  }
}

TEST(NoteDocumentTest, WritingNormalisesToTheCanonicalForm) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"* a\n+ b", "- a\n- b"},
      {"- [X] done", "- [x] done"},
      {"   - three spaces", "  - three spaces"},
      {"\t- tab", "    - tab"},
      {"            - deep", "          - deep"},
      {"5. five", "1. five"},
      {"1. a\n1. b\n  7. c\n9. d", "1. a\n2. b\n  1. c\n3. d"},
      {"1. a\n- b\n1. c", "1. a\n- b\n1. c"},
      {"1. a\n```\nx\n```\n1. b", "1. a\n```\nx\n```\n2. b"},
      {"***\n___", "---\n---"},
      {"  # Heading  ", "# Heading"},
      {"##  Two spaces", "##  Two spaces"},
      {"####### seven", "####### seven"},
      {"#word", "#word"},
      {">", ">"},
      {">word", ">word"},
      {"> > nested", "> > nested"},
      {"----", "----"},
      {"- - -", "- - -"},
      {"   ", ""},
      {"```\nopen fence", "```\nopen fence\n```"},
      {"```\n```", "```\n\n```"},
      {"```py\nx\n``` trailing", "```py\nx\n```"},
      {"```\na\n```\n```\nb\n```", "```\na\n```\n```\nb\n```"},
      {"in_word_x _alone_ a_b_c", "in_word_x _alone_ a_b_c"},
      {"**open", "**open"},
      {"``", "``"},
      {"[label](notes/a (1).pdf)", "[label](notes/a (1).pdf)"},
      {"[label](", "[label]("},
      {"[label]()", "[label]()"},
      {"[](attachments/x/report.pdf)", "[report.pdf](attachments/x/report.pdf)"},
      {"- []a", "- []a"},
      {"[ ] plain", "[ ] plain"},
      {"- [ ]", "- [ ] "},
      {"", ""},
      {"para\n", "para\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(roundTrip(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(NoteDocumentTest, BlockGrammarGivesKindAndText) {
  struct Case {
    const char* line;
    std::optional<NoteBlockKind> kind;
    const char* text;
  };
  const Case cases[] = {
      {"## Two", NoteBlockKind::heading(2), "Two"},
      {"   - x", NoteBlockKind::bullet(1), "x"},
      {"- [X] y", NoteBlockKind::checkbox(0, true), "y"},
      {"- [ ]", NoteBlockKind::checkbox(0, false), ""},
      {"> q", NoteBlockKind::quote(), "q"},
      {">", NoteBlockKind::quote(), ""},
      {"***", NoteBlockKind::divider(), ""},
      {"  ", NoteBlockKind::paragraph(), ""},
      {"12. n", NoteBlockKind::ordered(0, 1), "n"},
      {"-", std::nullopt, ""},
      {"- ", std::nullopt, ""},
      {"#", std::nullopt, ""},
      {"3.", std::nullopt, ""},
      {"plain", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    OrderedCounters counters;
    const auto parsed = noteBlockKind(QString::fromUtf8(c.line), counters);
    ASSERT_EQ(parsed.has_value(), c.kind.has_value()) << c.line;
    if (!parsed) continue;
    EXPECT_EQ(parsed->kind, *c.kind) << c.line << " gave " << parsed->kind.description().toStdString();
    EXPECT_EQ(parsed->text, QString::fromUtf8(c.text)) << c.line;
  }
}

TEST(NoteDocumentTest, MarkersLeaveTheTextAndLiveInFormats) {
  QTextDocument document;
  markdownToAttributed(QStringLiteral("# Title\n- **bold** and `code`\n1. one\n  1. inner"), document);
  ASSERT_EQ(document.blockCount(), 4);
  EXPECT_EQ(document.toPlainText(), QStringLiteral("Title\nbold and code\none\ninner"));
  EXPECT_EQ(blockKind(document.findBlockByNumber(0)), NoteBlockKind::heading(1));
  EXPECT_EQ(blockKind(document.findBlockByNumber(1)), NoteBlockKind::bullet(0));
  EXPECT_EQ(blockKind(document.findBlockByNumber(3)), NoteBlockKind::ordered(1, 1));
  const QTextBlock bullet = document.findBlockByNumber(1);
  const QTextFragment first = bullet.begin().fragment();
  EXPECT_EQ(first.text(), QStringLiteral("bold"));
  EXPECT_TRUE(first.charFormat().hasProperty(NoteKeys::bold));
  EXPECT_EQ(first.charFormat().fontWeight(), QFont::Bold);
}

TEST(NoteDocumentTest, KindsDifferByEveryField) {
  EXPECT_NE(NoteBlockKind::ordered(0, 1), NoteBlockKind::ordered(0, 2));
  EXPECT_NE(NoteBlockKind::code(QStringLiteral("py"), 1), NoteBlockKind::code(QStringLiteral("py"), 2));
  EXPECT_EQ(NoteBlockKind::quote(), NoteBlockKind::quote());
}

TEST(NoteDocumentTest, TargetsResolveInsideTheBaseOrAsGiven) {
  EXPECT_EQ(resolveAttachmentURL(QStringLiteral("attachments/a%20b.png"), QStringLiteral("/v")),
            QStringLiteral("/v/attachments/a b.png"));
  EXPECT_EQ(resolveAttachmentURL(QStringLiteral("/abs/x.png"), QStringLiteral("/v")), QStringLiteral("/abs/x.png"));
  EXPECT_EQ(resolveAttachmentURL(QStringLiteral("file:///abs/y.png"), QStringLiteral("/v")),
            QStringLiteral("/abs/y.png"));
  EXPECT_TRUE(isFileLink(QStringLiteral("attachments/x.pdf")));
  EXPECT_TRUE(isFileLink(QStringLiteral("file:///x.pdf")));
  EXPECT_FALSE(isFileLink(QStringLiteral("https://example.com")));
  EXPECT_FALSE(isFileLink(QStringLiteral("mailto:a@b.c")));
  EXPECT_FALSE(isFileLink(QString()));
}

}  // namespace
}  // namespace brevio
