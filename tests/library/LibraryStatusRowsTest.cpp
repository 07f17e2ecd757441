#include "library/sidebar/LibraryStatusRows.h"
#include "panel/BrevioModel.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

QStringList statuses(const QList<LibraryStatusRowContent>& rows) {
  QStringList out;
  for (const auto& row : rows) out << row.status;
  return out;
}

TEST(LibraryStatusRows, MeetingProcessingFollowsEachStage) {
  BrevioModel model;
  model.setGeneratingNote(true);
  model.setProcessingTitle(QStringLiteral("Weekly sync"));
  model.setMeetingPass(BrevioModel::MeetingPass{true, std::nullopt});
  struct Case {
    ProcessingStage stage;
    std::optional<double> transcribed;
    const char* status;
    bool savedLine;
  };
  const QList<Case> cases = {
      {ProcessingStage::Transcribing, std::nullopt, "Transcribing on this computer\u2026", true},
      {ProcessingStage::Transcribing, 0.996, "Transcribing\u2026 99%", true},
      {ProcessingStage::Transcribing, 0.004, "Transcribing\u2026 0%", true},
      {ProcessingStage::Diarizing, std::nullopt, "Telling the speakers apart\u2026", true},
      {ProcessingStage::Summarizing, std::nullopt, "Writing the note\u2026", false},
  };
  for (const Case& c : cases) {
    model.setProcessingStage(c.stage);
    model.setMeetingPass(BrevioModel::MeetingPass{true, c.transcribed});
    const auto rows = libraryStatusRows(model, {});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].title, QStringLiteral("Weekly sync"));
    EXPECT_EQ(rows[0].status, QString::fromUtf8(c.status));
    EXPECT_EQ(rows[0].detail.has_value(), c.savedLine);
    EXPECT_EQ(rows[0].leading, LibraryStatusRowContent::Leading::spinner);
  }
  model.setModelDownloadProgress(0.429);
  EXPECT_EQ(libraryStatusRows(model, {})[0].status, QStringLiteral("Downloading the speech model\u2026 42%"));
  model.setModelDownloadProgress(std::nullopt);
  model.setRecoveringMeeting(true);
  const auto recovering = libraryStatusRows(model, {})[0];
  EXPECT_EQ(recovering.status, QStringLiteral("Recovering this meeting\u2026"));
  EXPECT_EQ(recovering.tone, LibraryStatusRowContent::Tone::warning);
  EXPECT_FALSE(recovering.detail);
}

TEST(LibraryStatusRows, MainRowPrecedenceAndTexts) {
  BrevioModel model;
  EXPECT_TRUE(libraryStatusRows(model, {}).isEmpty());
  LibraryStatusContext context;
  context.availableVersion = QStringLiteral("2.1");
  EXPECT_EQ(libraryStatusRows(model, context)[0].title, QStringLiteral("Tavlin 2.1 is available"));
  model.setBanner(BrevioModel::Banner{QStringLiteral("Microphone is busy."), BrevioModel::Banner::Kind::Problem, {}, {}});
  EXPECT_EQ(statuses(libraryStatusRows(model, context)), QStringList{"Microphone is busy."});
  model.setPendingRecovery(RecoveryMeta{});
  auto rows = libraryStatusRows(model, context);
  EXPECT_EQ(rows[0].title, QStringLiteral("Unfinished meeting"));
  ASSERT_EQ(rows[0].actions.size(), 2);
  EXPECT_EQ(rows[0].actions[0].title, QStringLiteral("Recover"));
  model.setNoteSaveError(
      QStringLiteral("Couldn't save the note. Check the notes folder in Settings, then try again."));
  rows = libraryStatusRows(model, context);
  EXPECT_EQ(rows[0].title, QStringLiteral("Note not saved"));
  EXPECT_EQ(rows[0].status, QStringLiteral("Check the notes folder in Settings, then try again."));
  bool retried = false;
  model.setOnRetrySave([&] { retried = true; });
  libraryStatusRows(model, context)[0].actions[0].run();
  EXPECT_TRUE(retried);
  model.setNoteSaveError(QStringLiteral("The disk is full."));
  EXPECT_EQ(libraryStatusRows(model, context)[0].status, QStringLiteral("The disk is full."));
  model.setGeneratingNote(true);
  EXPECT_EQ(libraryStatusRows(model, context)[0].key, QStringLiteral("processing"));
}

TEST(LibraryStatusRows, ImportQueueShowsThreeRowsAndCountsTheRest) {
  BrevioModel model;
  QList<ImportRow> imports;
  for (int i = 0; i < 5; ++i)
    imports.append(ImportRow{QString::number(i), QStringLiteral("Interview %1.m4a").arg(i), ImportRow::Queued{}, {}, false});
  model.setImportRows(imports);
  auto rows = libraryStatusRows(model, {});
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0].title, QStringLiteral("Interview 0"));
  EXPECT_EQ(rows[0].status, QStringLiteral("Waiting its turn"));
  EXPECT_EQ(rows[3].status, QStringLiteral("2 more recordings waiting"));
  imports.removeLast();
  model.setImportRows(imports);
  EXPECT_EQ(libraryStatusRows(model, {})[3].status, QStringLiteral("1 more recording waiting"));
}

TEST(LibraryStatusRows, ImportRowTitlesAndStates) {
  EXPECT_EQ(importRowTitle({"1", " .m4a", ImportRow::Queued{}, {}, false}), QStringLiteral("Imported recording"));
  EXPECT_EQ(importRowTitle({"1", " .m4a", ImportRow::Failed{"Unreadable."}, {}, false}), QStringLiteral(" .m4a"));
  BrevioModel model;
  model.setImportRows({ImportRow{"1", "a.m4a", ImportRow::Preparing{0}, {}, false},
                       ImportRow{"2", "b.m4a", ImportRow::Failed{"Unreadable."}, std::nullopt, true},
                       ImportRow{"3", "c.m4a", ImportRow::Failed{"Unreadable."}, QUrl::fromLocalFile("/tmp/x"), true}});
  const auto rows = libraryStatusRows(model, {});
  EXPECT_EQ(rows[0].status, QStringLiteral("Importing\u2026"));
  EXPECT_FALSE(rows[0].closeLabel);
  EXPECT_TRUE(rows[1].actions.isEmpty());
  EXPECT_EQ(rows[1].closeLabel, QStringLiteral("Dismiss"));
  ASSERT_EQ(rows[2].actions.size(), 1);
  EXPECT_EQ(rows[2].closeLabel, QStringLiteral("Remove from queue"));
}

TEST(LibraryStatusRows, AnImportWaitingForTheSpeechModelShowsTheDownloadAndWarnsWhenItCannotCome) {
  BrevioModel model;
  model.setImportRows({ImportRow{"1", "Interview.m4a", ImportRow::WaitingForWhisper{}, {}, false}});
  WhisperLargeDownload::Status download = WhisperLargeDownload::Status::of(WhisperLargeDownload::Kind::downloading, 0.42);
  bool settingsOpened = false;
  LibraryStatusContext context;
  context.speechModelWait = [&] { return speechModelWaitStatus(download); };
  context.openSpeechSettings = [&] { settingsOpened = true; };

  auto row = libraryStatusRows(model, context)[0];
  EXPECT_EQ(row.status, QStringLiteral("Waits for the speech model for this language."));
  EXPECT_EQ(row.bar, 0.42);
  EXPECT_EQ(row.leading, LibraryStatusRowContent::Leading::none);
  EXPECT_TRUE(row.actions.isEmpty());

  download = WhisperLargeDownload::Status::of(WhisperLargeDownload::Kind::notEnoughSpace);
  row = libraryStatusRows(model, context)[0];
  EXPECT_FALSE(row.bar);
  EXPECT_EQ(row.leading, LibraryStatusRowContent::Leading::warning);
  EXPECT_EQ(row.tone, LibraryStatusRowContent::Tone::warning);
  ASSERT_EQ(row.actions.size(), 1);
  EXPECT_EQ(row.actions[0].title, QStringLiteral("Open Settings"));
  EXPECT_TRUE(row.actions[0].primary);
  row.actions[0].run();
  EXPECT_TRUE(settingsOpened);
}

}  // namespace
}  // namespace brevio
