#include "meeting/RegeneratedNote.h"

#include "ScopedDefaults.h"
#include "platform/core/FileSafety.h"
#include "support/TestSupport.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>

namespace brevio {
namespace {

TEST(RegeneratedTitle, KeepsOnlyTitlesTheUserChose) {
  const QStringList automatic{QStringLiteral("Roadmap talk"), QStringLiteral("Let us go through the")};
  const struct {
    std::optional<const char*> current;
    const char* reply;
    const char* generated;
    const char* expected;
  } cases[] = {
      {"  Budget with Ana \n", "Model title", "From summary", "Budget with Ana"},  // the user's title, trimmed
      {"Roadmap talk", "Model title", "From summary", "Model title"},             // an automatic title
      {"Let us go through the", "Model title", "From summary", "Model title"},
      {"From summary", "Model title", "From summary", "Model title"},  // the generated title itself
      {"From summary", "", "From summary", "From summary"},
      {"[1:02] Speaker 1: we ship", "Model title", "From summary", "Model title"},  // a pasted transcript line
      {"Notes [12:02:03]Ana Lopez: ok", "Model title", "From summary", "Model title"},
      {"Retro [1:02] summary", "Model title", "From summary", "Retro [1:02] summary"},  // a stamp alone is fine
      {" \t\n", "Model title", "From summary", "Model title"},
      {std::nullopt, "", "From summary", "From summary"},
  };
  for (const auto& c : cases) {
    const std::optional<QString> current =
        c.current ? std::optional<QString>(QString::fromUtf8(*c.current)) : std::nullopt;
    EXPECT_EQ(chooseRegeneratedTitle(current, QString::fromUtf8(c.reply), QString::fromUtf8(c.generated), automatic),
              QString::fromUtf8(c.expected))
        << c.current.value_or("(none)");
  }
}

TEST(RegeneratedTitle, FromTheTranscriptStart) {
  const struct {
    const char* transcript;
    const char* expected;
  } cases[] = {
      {"  [0:00] You: Let us go through the roadmap for the third quarter", "Let us go through the roadmap for"},
      {"[1:02:03] Speaker 1: short\n[1:02:05] You: and more words here", "short [1:02:05] You: and more words here"},
      {"A speaker label that is far too long: words", "A speaker label that is far too"},
      {"Exactly twenty-three ch: kept apart", "kept apart"},
      {"[0:01] You:   ", "Meeting"},
      {"", "Meeting"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(titleFromTranscriptStart(QString::fromUtf8(c.transcript)), QString::fromUtf8(c.expected))
        << c.transcript;
  }
}

TEST(RegeneratedSummary, AnEditedSummaryStays) {
  const struct {
    std::optional<const char*> previous;
    std::optional<const char*> current;
    const char* expected;
  } cases[] = {
      {"Old.", "Old.", "New."},                   // left as it was
      {"Old.", " \tEdited. ", "Edited."},          // edited meanwhile, trimmed
      {std::nullopt, std::nullopt, "New."},       // none before, none now
      {std::nullopt, "Typed meanwhile", "Typed meanwhile"},
      {"Old.", std::nullopt, ""},                  // cleared meanwhile
      {" Old.\t", "Old.", "New."},
  };
  const auto optional = [](const std::optional<const char*>& value) {
    return value ? std::optional<QString>(QString::fromUtf8(*value)) : std::nullopt;
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chooseSummary(QStringLiteral("New."), optional(c.previous), optional(c.current)),
              QString::fromUtf8(c.expected))
        << c.previous.value_or("(none)") << " / " << c.current.value_or("(none)");
  }
}

const QString kTranscriptBlock = QStringLiteral(
    "## Transcript\n<details><summary>Full transcript</summary>\n\n[0:00] You: hello there\n\n</details>");

QString noteWith(const QString& title, const QString& summary, const QString& sections) {
  return QStringLiteral("---\ntitle: \"%1\"\ndate: 2024-05-01T12:03:00Z\nsummary: \"%2\"\nstyle: minutes\n---\n# %1\n\n")
             .arg(title, summary) +
         sections + QStringLiteral("\n\n") + kTranscriptBlock;
}

// A note in a temporary git vault that is the current one.
class RegeneratedNoteMerge : public testing::Test {
 protected:
  void SetUp() override {
    m_vault = test::makeTempFolder(QStringLiteral("vault"));
    m_defaults->set(QStringLiteral("vaultPath"), m_vault);
    QDir().mkpath(m_vault + QStringLiteral("/meetings"));
    m_file = m_vault + QStringLiteral("/meetings/note.md");
  }
  void TearDown() override { VaultGit::queue().drain(); }

  void writeNote(const QString& text) {
    QFile file(m_file);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
  }
  QString readNote() const {
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
  }
  QStringList commitMessages() {
    VaultGit::queue().drain();
    const auto log = VaultGit::run({QStringLiteral("log"), QStringLiteral("--format=%s")}, m_vault,
                                   std::chrono::seconds(30));
    return log.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  QString uncommitted() {
    VaultGit::queue().drain();
    return VaultGit::run({QStringLiteral("status"), QStringLiteral("--porcelain")}, m_vault, std::chrono::seconds(30))
        .output;
  }

  RegeneratedNoteInput input() const {
    RegeneratedNoteInput in;
    in.notes = QStringLiteral("## Summary\nFresh.\n\n## Decisions\n- Ship");
    in.title = QStringLiteral("New title");
    in.summary = QStringLiteral("New summary.");
    in.previousTitle = QStringLiteral("Old title");
    in.previousSummary = QStringLiteral("Old summary.");
    in.style = NoteStyle::Brief;
    return in;
  }

  test::ScopedDefaults m_defaults;
  QString m_vault;
  QString m_file;
};

TEST_F(RegeneratedNoteMerge, CarriesTheUsersNotesOverAndCommitsEachStep) {
  writeNote(noteWith(QStringLiteral("Old title"), QStringLiteral("Old summary."),
                     QStringLiteral("## Summary\nStale.\n\n## Your notes\n- [0:03] call Ana\n\n## Action items\n- old")));
  const RegeneratedNoteResult result = applyRegeneratedNote(m_file, input());
  EXPECT_EQ(result, (RegeneratedNoteResult{true, QStringLiteral("New title"), QStringLiteral("New summary."), true}));
  EXPECT_EQ(readNote(),
            QStringLiteral("---\ntitle: \"New title\"\ndate: 2024-05-01T12:03:00Z\nsummary: \"New summary.\"\n"
                           "style: brief\n---\n# New title\n\n"
                           "## Summary\nFresh.\n\n## Decisions\n- Ship\n\n## Your notes\n- [0:03] call Ana\n\n") +
                kTranscriptBlock + QStringLiteral("\n"));
  EXPECT_EQ(permissionBits(m_file), 0600);
  // Commit runs trail the writes, so a later run may find an earlier one
  // took its change along; what counts is that everything is committed.
  EXPECT_EQ(commitMessages().last(), QStringLiteral("Edit meeting notes"));
  EXPECT_EQ(uncommitted(), QString());
}

TEST_F(RegeneratedNoteMerge, WithoutYourNotesTheBodyIsTheNewNotesAlone) {
  writeNote(noteWith(QStringLiteral("Old title"), QStringLiteral("Old summary."), QStringLiteral("## Summary\nStale.")));
  ASSERT_TRUE(applyRegeneratedNote(m_file, input()).saved);
  EXPECT_TRUE(readNote().contains(QStringLiteral("# New title\n\n## Summary\nFresh.\n\n## Decisions\n- Ship\n\n## Transcript\n")));
}

TEST_F(RegeneratedNoteMerge, EditsSavedMeanwhileWin) {
  const struct {
    const char* fileTitle;
    const char* fileSummary;
    const char* title;
    const char* summary;
  } cases[] = {
      {"Retitled by hand", "Old summary.", "Retitled by hand", "New summary."},
      {"Old title", " Edited by hand ", "New title", "Edited by hand"},
      {"Old title", "Old summary.", "New title", "New summary."},
      {"  ", "Old summary.", "New title", "New summary."},  // a title blanked meanwhile is no title
  };
  for (const auto& c : cases) {
    writeNote(noteWith(QString::fromUtf8(c.fileTitle), QString::fromUtf8(c.fileSummary), QStringLiteral("## Summary\nx")));
    const RegeneratedNoteResult result = applyRegeneratedNote(m_file, input());
    EXPECT_TRUE(result.saved);
    EXPECT_EQ(result.title, QString::fromUtf8(c.title)) << c.fileTitle;
    EXPECT_EQ(result.summary, QString::fromUtf8(c.summary)) << c.fileSummary;
    const auto front = VaultStore::parseFrontmatter(readNote(), QString());
    EXPECT_EQ(front.title, result.title);
    EXPECT_EQ(front.summary, result.summary);
  }
}

TEST_F(RegeneratedNoteMerge, WithoutAPreviousTitleAFileTitleStays) {
  writeNote(noteWith(QStringLiteral("Whatever the file says"), QStringLiteral("s"), QStringLiteral("x")));
  auto in = input();
  in.previousTitle.reset();
  EXPECT_EQ(applyRegeneratedNote(m_file, in).title, QStringLiteral("Whatever the file says"));
}

TEST_F(RegeneratedNoteMerge, StyleIsLeftAloneWhenSwitchedOffOrUnchanged) {
  writeNote(noteWith(QStringLiteral("Old title"), QStringLiteral("Old summary."), QStringLiteral("x")));
  auto in = input();
  in.styleSwitch = false;
  EXPECT_TRUE(applyRegeneratedNote(m_file, in).styleSaved);
  EXPECT_TRUE(readNote().contains(QStringLiteral("\nstyle: minutes\n")));

  in.styleSwitch = true;
  in.style = NoteStyle::Minutes;
  EXPECT_TRUE(applyRegeneratedNote(m_file, in).styleSaved);
  for (const QString& message : commitMessages())
    EXPECT_FALSE(message.startsWith(QStringLiteral("Note style"))) << "the stored style did not change";
}

TEST_F(RegeneratedNoteMerge, UnwritableNoteReportsNotSaved) {
  const RegeneratedNoteResult missing = applyRegeneratedNote(m_file, input());
  EXPECT_EQ(missing, (RegeneratedNoteResult{false, QStringLiteral("New title"), QStringLiteral("New summary."), false}));
  EXPECT_FALSE(QFileInfo::exists(m_file)) << "nothing is created";
}

}  // namespace
}  // namespace brevio
