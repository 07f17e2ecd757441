// Dropped files through the import queue: real audio and video files made
// at test time, decoded, queued in the recovery store and turned into notes
// one at a time by the controller's final pass.
#include "ControllerFixture.h"

#include "meeting/CalendarStore.h"
#include "meeting/ImportQueue.h"
#include "meeting/import/ImportDropModel.h"
#include "meeting/import/ImportWritingPage.h"

#include <QLabel>
#include <QLayout>
#include <QProcess>

namespace brevio {
namespace {

using namespace controller_test;

class Imports : public ControllerFixture {
 public:
  void SetUp() override {
    ControllerFixture::SetUp();
    files = test::makeTempFolder(QStringLiteral("dropped"));
    make();
    controller->imports().setReimportQuestion([this](const QString& file, const QDateTime&) {
      asked << QFileInfo(file).fileName();
      return importAgain;
    });
    QObject::connect(&model, &BrevioModel::changed, [this] {
      mostAtOnce = std::max(mostAtOnce, model.meetingWorkInFlight());
    });
  }

  // A few seconds of tone in the given container, made by ffmpeg.
  QUrl makeFile(const QString& name, double seconds = 3) {
    const QString path = QDir(files).filePath(name);
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("sine=frequency=440:duration=%1").arg(seconds)};
    if (name.endsWith(QStringLiteral(".mp4")))
      arguments << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
                << QStringLiteral("color=c=blue:s=64x64:d=%1").arg(seconds) << QStringLiteral("-shortest");
    arguments << path;
    EXPECT_EQ(QProcess::execute(QStringLiteral("ffmpeg"), arguments), 0) << name.toStdString();
    return QUrl::fromLocalFile(path);
  }

  QUrl makeBytes(const QString& name, const QByteArray& bytes) {
    const QString path = QDir(files).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QUrl::fromLocalFile(path);
  }

  // A real recording cut short, as an interrupted copy leaves it.
  QUrl damaged(const QString& name) {
    const QUrl whole = makeFile(QStringLiteral("whole-") + name, 4);
    QFile file(whole.toLocalFile());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return makeBytes(name, file.read(file.size() / 3));
  }

  bool settled(qsizetype notes) {
    return runUntil([&] {
      return notesIn(vault).size() >= notes && noteWorkDone() && !controller->imports().runningImportDir() &&
             std::none_of(model.importRows().begin(), model.importRows().end(), [](const ImportRow& row) {
               return std::holds_alternative<ImportRow::Queued>(row.state) ||
                      std::holds_alternative<ImportRow::Preparing>(row.state);
             });
    });
  }

  QList<ImportRow> failedRows() const {
    QList<ImportRow> rows;
    for (const ImportRow& row : model.importRows())
      if (std::holds_alternative<ImportRow::Failed>(row.state)) rows << row;
    return rows;
  }

  QString files;
  QStringList asked;
  bool importAgain = false;
  int mostAtOnce = 0;
};

TEST_F(Imports, EachKindOfFileBecomesItsNoteOrItsClearError) {
  const QList<QUrl> dropped{makeFile(QStringLiteral("standup.wav")),
                            makeFile(QStringLiteral("review.mp3")),
                            makeFile(QStringLiteral("planning.m4a")),
                            makeFile(QStringLiteral("demo.mp4")),
                            damaged(QStringLiteral("broken.m4a")),
                            makeBytes(QStringLiteral("agenda.txt"), "not audio"),
                            makeFile(QStringLiteral("blip.wav"), 0.5)};
  model.onImportRecordings()(dropped);
  EXPECT_EQ(libraryShown, 1);
  ASSERT_TRUE(settled(4)) << model.importRows().size();
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_EQ(mostAtOnce, 1) << "imports run one at a time";

  const QStringList notes = notesIn(vault);
  ASSERT_EQ(notes.size(), 4);
  for (const QString& note : notes) {
    const QString text = readAll(note);
    EXPECT_TRUE(text.contains(QStringLiteral("we agreed to ship"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("-import-"))) << "the audio is named by the import:\n" << text.toStdString();
  }
  const QList<ImportRow> refused = failedRows();
  ASSERT_EQ(refused.size(), 3);
  const auto reasonOf = [&](const QString& name) {
    for (const ImportRow& row : refused)
      if (row.name == name) return std::get<ImportRow::Failed>(row.state).message;
    return QString();
  };
  // A file of an importable type that cannot even be opened is damaged.
  EXPECT_EQ(reasonOf(QStringLiteral("broken.m4a")), QStringLiteral("Tavlin couldn't read this file."));
  EXPECT_EQ(reasonOf(QStringLiteral("agenda.txt")),
            QStringLiteral("This file type can't be imported. Use m4a, mp3, wav, aiff, flac, mp4 or mov."));
  EXPECT_EQ(reasonOf(QStringLiteral("blip.wav")), QStringLiteral("This recording is shorter than a second."));
  for (const ImportRow& row : refused) {
    EXPECT_FALSE(row.dir);
    EXPECT_TRUE(row.canRetry);
  }
  EXPECT_TRUE(MeetingRecovery::importSessions().empty()) << "every noted import leaves the store";

  // "Remove" takes a refused row away, and only that one.
  model.onRemoveImport()(refused.first());
  EXPECT_EQ(failedRows().size(), 2);
}

// One calendar event, readable with full access.
class OneEventCalendar final : public CalendarStore {
 public:
  explicit OneEventCalendar(CalendarEvent event) : m_event(std::move(event)) {}
  CalendarAuthorization authorizationStatus() const override { return CalendarAuthorization::fullAccess; }
  QList<CalendarEvent> events(const QDateTime& from, const QDateTime& to) override {
    if (m_event.startDate < to && m_event.endDate > from) return {m_event};
    return {};
  }

 private:
  CalendarEvent m_event;
};

// A recording made during a calendar meeting is written under that meeting,
// with the people in it.
TEST_F(Imports, AnImportTakesTheTitleAndPeopleOfTheMeetingItSpans) {
  const QUrl file = makeFile(QStringLiteral("afternoon.wav"), 4);
  const QFileInfo info(file.toLocalFile());
  const QDateTime made = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
  CalendarEvent review;
  review.title = QStringLiteral("Design review");
  review.startDate = made.addSecs(-600);
  review.endDate = made.addSecs(600);
  review.attendees = QList<CalendarParticipant>{{QStringLiteral("Mira Lind"), QUrl(QStringLiteral("mailto:mira@example.org")), false}};
  review.eventIdentifier = QStringLiteral("E7");
  CalendarStore::overrideShared(std::make_shared<OneEventCalendar>(review));
  model.onImportRecordings()({file});
  const bool done = settled(1);
  CalendarStore::overrideShared(nullptr);
  ASSERT_TRUE(done);
  const QString text = readAll(notesIn(vault).first());
  EXPECT_TRUE(text.contains(QStringLiteral("calendar_event: \"Design review\""))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Mira Lind"))) << text.toStdString();
}

TEST_F(Imports, AFileImportedBeforeIsAskedAboutOncePerDrop) {
  const QUrl file = makeFile(QStringLiteral("standup.wav"));
  model.onImportRecordings()({file, file});
  ASSERT_TRUE(settled(1));
  EXPECT_TRUE(asked.isEmpty()) << "the same file twice in one drop is prepared once, silently";
  EXPECT_EQ(notesIn(vault).size(), 1);

  importAgain = false;
  model.onImportRecordings()({file, file});
  ASSERT_TRUE(runUntil([&] { return asked.size() == 1; }));
  for (int i = 0; i < 20; ++i) QTest::qWait(5);
  EXPECT_EQ(asked, QStringList{QStringLiteral("standup.wav")});
  EXPECT_TRUE(MeetingRecovery::importSessions().empty()) << "a skipped file is not queued";
  EXPECT_EQ(notesIn(vault).size(), 1);

  importAgain = true;
  model.onImportRecordings()({file});
  ASSERT_TRUE(settled(2));
  EXPECT_EQ(asked.size(), 2);
  EXPECT_EQ(notesIn(vault).size(), 2);
}

TEST_F(Imports, AQueueCutOffByAQuitGoesOnAtTheNextLaunch) {
  // While a meeting records, imports are prepared and wait in the queue.
  model.setMode(BrevioModel::Mode::Recording);
  model.onImportRecordings()({makeFile(QStringLiteral("first.wav")), makeFile(QStringLiteral("second.mp3")),
                              makeFile(QStringLiteral("third.m4a"))});
  ASSERT_TRUE(runUntil([&] {
    const QList<ImportRow>& rows = model.importRows();
    return MeetingRecovery::importSessions().size() == 3 && rows.size() == 3 &&
           std::all_of(rows.begin(), rows.end(),
                       [](const ImportRow& row) { return std::holds_alternative<ImportRow::Queued>(row.state); });
  }));
  EXPECT_EQ(model.importRows()[0].name, QStringLiteral("first.wav"));

  // The first was started twice already (each run cut off); the second once.
  const std::vector<MeetingRecovery::Session> queued = MeetingRecovery::importSessions();
  ASSERT_TRUE(MeetingRecovery::countAttempt(queued[0].folder));
  ASSERT_TRUE(MeetingRecovery::countAttempt(queued[0].folder));
  ASSERT_TRUE(MeetingRecovery::countAttempt(queued[1].folder));

  // Quit, and launch again.
  controller.reset();
  test::pump();
  model.setMode(BrevioModel::Mode::Idle);
  make();
  controller->drainImports();
  ASSERT_TRUE(settled(2));
  EXPECT_EQ(notesIn(vault).size(), 2);
  const QList<ImportRow> failed = failedRows();
  ASSERT_EQ(failed.size(), 1);
  EXPECT_EQ(failed.first().name, QStringLiteral("first.wav"));
  EXPECT_EQ(std::get<ImportRow::Failed>(failed.first().state).message,
            QStringLiteral("Tavlin stopped twice while working on this recording, so it is not tried again on its own."));
  ASSERT_TRUE(failed.first().canRetry);

  // "Retry" clears the markers and runs it as new.
  model.onRetryImport()(failed.first());
  ASSERT_TRUE(settled(3));
  EXPECT_EQ(notesIn(vault).size(), 3);
  EXPECT_TRUE(model.importRows().isEmpty());
}

TEST_F(Imports, ANoteAlreadyInTheVaultMarksItsSessionInsteadOfWritingAgain) {
  model.setMode(BrevioModel::Mode::Recording);
  model.onImportRecordings()({makeFile(QStringLiteral("standup.wav"))});
  ASSERT_TRUE(runUntil([&] { return MeetingRecovery::importSessions().size() == 1; }));
  const MeetingRecovery::Session session = MeetingRecovery::importSessions().front();
  ASSERT_TRUE(session.meta.audioId);
  ASSERT_TRUE(MeetingRecovery::countAttempt(session.folder));
  // An earlier run wrote the note, then stopped before marking the session.
  const QString folder = QDir(vault).filePath(QStringLiteral("meetings/2026/03"));
  QDir().mkpath(folder);
  QFile note(QDir(folder).filePath(QStringLiteral("standup.md")));
  ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  note.write(("---\ntitle: Standup\naudio: " + *session.meta.audioId + ".m4a\n---\n").toUtf8());
  note.close();

  model.setMode(BrevioModel::Mode::Idle);
  controller->drainImports();
  EXPECT_TRUE(MeetingRecovery::isNoted(session.folder));
  EXPECT_FALSE(controller->imports().runningImportDir());
  ASSERT_EQ(model.importRows().size(), 1);
  EXPECT_EQ(std::get<ImportRow::Failed>(model.importRows()[0].state).message,
            QStringLiteral("The note is saved, but its audio couldn't be stored. Remove this to free the space."));
  EXPECT_FALSE(model.importRows()[0].canRetry);
  model.onRetryImport()(model.importRows()[0]);
  model.onRemoveImport()(model.importRows()[0]);
  EXPECT_FALSE(QFileInfo::exists(session.folder));
  EXPECT_TRUE(model.importRows().isEmpty());
  EXPECT_EQ(notesIn(vault).size(), 1);
}

TEST_F(Imports, TheWritingPageShowsTheNoteAsTheModelWritesIt) {
  brain = std::make_shared<ScriptedBrain>();
  brain->hold = true;
  make();
  ImportDropModel& drop = ImportDropModel::shared();
  drop.reset();
  ImportWritingPage page(QStringLiteral("standup"), drop);
  page.resize(720, 520);
  const auto summaryShown = [&page] {
    QStringList shown;
    for (const QLabel* label : page.findChildren<QLabel*>())
      if (label->isVisibleTo(&page)) shown << label->text();
    return shown.join(u'\n');
  };

  model.onImportRecordings()({makeFile(QStringLiteral("standup.wav"))});
  ASSERT_TRUE(runUntil([&] { return brain->held.has_value(); }));
  EXPECT_TRUE(drop.summarizing());
  EXPECT_FALSE(drop.noteDraft()) << "nothing streamed yet";

  // The first pieces: the title and the start of the summary, with markup
  // the page must show as text, never render.
  brain->held->yield(QStringLiteral("# Standup\n\n## Summary\n- We ship the release on Friday <img src=x>"));
  ASSERT_TRUE(runUntil([&] { return drop.noteDraft().has_value(); }));
  EXPECT_EQ(*drop.noteDraft(), QStringLiteral("# Standup\n\n## Summary\n- We ship the release on Friday <img src=x>"));
  for (const QLabel* label : page.findChildren<QLabel*>())
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  EXPECT_TRUE(summaryShown().contains(QStringLiteral("We ship the release on Friday"))) << summaryShown().toStdString();
  EXPECT_TRUE(notesIn(vault).isEmpty()) << "the note is saved only once the model is done";
  page.show();
  if (page.layout()) page.layout()->activate();
  const QPixmap picture = page.grab();
  const QString team = QStringLiteral("/work/screens/e2e");
  ASSERT_TRUE(picture.save(QDir(files).filePath(QStringLiteral("import-writing-page-streaming.png"))));
  if (QDir(team).exists()) picture.save(QDir(team).filePath(QStringLiteral("import-writing-page-streaming.png")));

  // The rest: the draft grows with every piece, the next section freezes the summary.
  brain->held->yield(QStringLiteral(" after review.\n\n## Action items\n- Ana tags the build"));
  ASSERT_TRUE(runUntil([&] { return drop.noteDraft() && drop.noteDraft()->contains(QStringLiteral("Ana tags")); }));
  EXPECT_EQ(ImportWritingPage::summaryLines(drop.noteDraft()),
            QStringLiteral("We ship the release on Friday <img src=x> after review."));
  brain->held->finish();
  brain->held.reset();
  ASSERT_TRUE(settled(1));
  EXPECT_TRUE(readAll(notesIn(vault).first()).contains(QStringLiteral("Ana tags the build")));
  ASSERT_TRUE(drop.done());
  EXPECT_EQ(drop.done()->title, QStringLiteral("Standup"));
  EXPECT_TRUE(drop.noteDraft() && drop.noteDraft()->endsWith(QStringLiteral("Ana tags the build")))
      << "the finished note's draft stays until the next import starts";
  drop.reset();
}

TEST(ImportNames, DisplayNamesAndAnalyticsDetail) {
  EXPECT_EQ(importDisplayName(QStringLiteral("  Standup 3.m4a")), QStringLiteral("Standup 3"));
  EXPECT_EQ(importDisplayName(QStringLiteral("  .m4a")), QStringLiteral("Imported recording"));
  EXPECT_EQ(importDisplayName(std::nullopt), QStringLiteral("Imported recording"));
  EXPECT_EQ(importDisplayName(QStringLiteral("notes")), QStringLiteral("notes"));
  EXPECT_EQ(importDetail(QStringLiteral("MP3"), 600, QStringLiteral("ok")), QStringLiteral("mp3/5-15min/ok"));
  EXPECT_EQ(importDetail(QStringLiteral("mp3"), 0, QStringLiteral("failed")), QStringLiteral("mp3/<5min/failed"));
  EXPECT_EQ(importDetail(QString(), 4000, QStringLiteral("ok")), QStringLiteral("other/>60min/ok"));
  EXPECT_EQ(importDetail(QStringLiteral("ogg"), 1800, QStringLiteral("ok")), QStringLiteral("other/30-60min/ok"));
}

// An import for Whisper is held for the large model only while that model
// is missing and its download runs: a failed, deferred or idle download lets
// it go on with the Whisper model there is.
TEST(ImportWhisperWait, OnlyARunningDownloadOfAMissingLargeModelHoldsAnImport) {
  using Kind = WhisperLargeDownload::Kind;
  struct Case {
    MeetingEngine engine;
    bool largeComplete;
    Kind download;
    bool waits;
  };
  const QList<Case> cases = {
      {MeetingEngine::whisper, false, Kind::downloading, true},
      {MeetingEngine::whisper, false, Kind::failed, false},
      {MeetingEngine::whisper, false, Kind::idle, false},
      {MeetingEngine::whisper, false, Kind::notEnoughSpace, false},
      {MeetingEngine::whisper, false, Kind::waitingForWiFi, false},
      {MeetingEngine::whisper, false, Kind::waitingForCall, false},
      {MeetingEngine::whisper, true, Kind::downloading, false},
      {MeetingEngine::whisper, true, Kind::ready, false},
      {MeetingEngine::parakeet, false, Kind::downloading, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(importWaitsForLargeWhisper(c.engine, c.largeComplete, c.download), c.waits)
        << int(c.engine) << "/" << c.largeComplete << "/" << int(c.download);
}

}  // namespace
}  // namespace brevio
