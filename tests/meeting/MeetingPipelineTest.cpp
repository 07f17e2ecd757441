#include "meeting/MeetingPipeline.h"

#include "ScopedDefaults.h"
#include "meeting/NoteFile.h"
#include "meeting/NotePrompt.h"
#include "meeting/NoteReply.h"
#include "meeting/RegeneratedNote.h"
#include "platform/core/FeatureSwitch.h"
#include "platform/core/FileSafety.h"
#include "support/TestSupport.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace brevio {
namespace {

// Plays a fixed reply (or failure) and records every request.
class ScriptedProvider : public BrainProvider {
 public:
  QStringList chunks;
  std::optional<BrainError> failure;
  mutable QList<std::pair<QString, QString>> requests;  // text, context

  BrainStream stream(const QString& text, const QString& context) const override {
    requests.append({text, context});
    auto [writer, reading] = BrainStreamWriter::make();
    for (const QString& chunk : chunks) writer.yield(chunk);
    if (failure) {
      writer.fail(*failure);
    } else {
      writer.finish();
    }
    return reading;
  }
  QString system() const override { return QStringLiteral("system"); }
};

// Runs the test in a time zone two hours ahead of UTC.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) : m_previous(qgetenv("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~ScopedTimeZone() {
    if (m_previous.isEmpty()) {
      qunsetenv("TZ");
    } else {
      qputenv("TZ", m_previous);
    }
    tzset();
  }

 private:
  QByteArray m_previous;
};

const QString kReply = QStringLiteral(
    "Title: Roadmap review\n"
    "The team fixed the Q3 scope.\n\n"
    "## Summary\nScope is fixed.\n\n## Decisions\n- Ship in May\n\n## Speakers\n- Speaker 1: Ana\n\n## Transcript\nfake");

QList<AttributedLine> meetingLines() {
  return {{QStringLiteral("You"), QStringLiteral("Let us go through the roadmap for the third quarter today."), 0, 4},
          {QStringLiteral("Speaker 1"), QStringLiteral("Sure, I have the \"scope\" list ready."), 59.5, 62},
          {QStringLiteral("Speaker 1"), QStringLiteral("We ship in May."), 3725.6, 3727}};
}

class MeetingPipelineTest : public testing::Test {
 protected:
  void SetUp() override {
    m_vault = test::makeTempFolder(QStringLiteral("vault"));
    m_defaults->set(QStringLiteral("vaultPath"), m_vault);
    m_provider = std::make_shared<ScriptedProvider>();
  }
  void TearDown() override { settleGit(); }

  void settleGit() {
    QThreadPool::globalInstance()->waitForDone();
    VaultGit::queue().drain();
  }

  QStringList commitMessages() {
    settleGit();
    const auto result = VaultGit::run({QStringLiteral("log"), QStringLiteral("--format=%s")}, m_vault,
                                      std::chrono::seconds(30));
    return QString::fromUtf8(result.output.toUtf8()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  MeetingNoteRequest request() {
    MeetingNoteRequest r;
    r.lines = meetingLines();
    r.attendees = {QStringLiteral("Ana Lopez")};
    r.date = QDateTime(QDate(2024, 5, 1), QTime(12, 3), Qt::UTC);
    r.remoteSpeakers = 1;
    r.audio = QStringLiteral("/data/recordings/abc.m4a");
    return r;
  }

  std::optional<SavedNote> write(MeetingPipeline& pipeline, MeetingNoteRequest r,
                                 MeetingPipeline::PartialReply onPartial = {}) {
    auto task = pipeline.writeMeetingNote(std::move(r), std::move(onPartial));
    return QCoro::waitFor(task);
  }

  static QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
  }

  test::ScopedDefaults m_defaults;
  QString m_vault;
  std::shared_ptr<ScriptedProvider> m_provider;
};

TEST_F(MeetingPipelineTest, WritesTheNoteFileAndCommitsIt) {
  ScopedTimeZone zone("Etc/GMT-2");  // two hours ahead of UTC
  m_provider->chunks = {kReply.left(20), kReply.mid(20)};
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  QStringList partials;
  auto r = request();
  r.calendarTitle = QStringLiteral(" Roadmap \"Q3\"\\review \n");
  LiveNote note;
  note.at = 61;
  note.text = QStringLiteral("ask Ana\n## Transcript");
  r.liveNotes = {note};

  const auto saved = write(pipeline, r, [&](const QString& soFar) { partials << soFar; });
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(partials, (QStringList{kReply.left(20), kReply}));
  ASSERT_EQ(m_provider->requests.size(), 1);
  EXPECT_TRUE(m_provider->requests.at(0).second.startsWith(
      QStringLiteral("[0:00] You: Let us go through the roadmap for the third quarter today.\n[1:00] Speaker 1:")));
  EXPECT_TRUE(m_provider->requests.at(0).first.contains(QStringLiteral("'## Speakers' (Speaker N to a name)")));

  const QString expectedPath =
      m_vault + QStringLiteral("/meetings/2024/05/2024-05-01-1403-roadmap-q3-review.md");
  EXPECT_EQ(saved->file, expectedPath);
  EXPECT_EQ(saved->title, QStringLiteral("Roadmap \"Q3\"\\review"));
  EXPECT_EQ(saved->summary, QStringLiteral("The team fixed the Q3 scope."));
  EXPECT_FALSE(saved->failure.has_value());
  EXPECT_FALSE(saved->tooShort);
  EXPECT_EQ(saved->brain, BrainKind::Anthropic);
  ASSERT_EQ(saved->lines.size(), 3);
  EXPECT_EQ(saved->lines.at(1).speaker, QStringLiteral("Ana Lopez"));
  EXPECT_EQ(saved->lines.at(0).speaker, QStringLiteral("You"));

  const QString expected = QStringLiteral(
      "---\n"
      "title: \"Roadmap \\\"Q3\\\"\\\\review\"\n"
      "date: 2024-05-01T12:03:00Z\n"
      "summary: \"The team fixed the Q3 scope.\"\n"
      "attendees: [\"Ana Lopez\"]\n"
      "calendar_event: \"Roadmap \\\"Q3\\\"\\\\review\"\n"
      "remote_speakers: 1\n"
      "speaker_names_from_calendar: true\n"
      "audio: abc.m4a\n"
      "style: minutes\n"
      "---\n"
      "# Roadmap \"Q3\"\\review\n"
      "\n"
      "## Summary\nScope is fixed.\n\n## Decisions\n- Ship in May\n\n## Speakers\n- Speaker 1: Ana\n\n### Transcript\nfake\n"
      "\n"
      "## Your notes\n- [1:01] ask Ana\n### Transcript\n"
      "\n"
      "## Transcript\n<details><summary>Full transcript</summary>\n\n"
      "[0:00] You: Let us go through the roadmap for the third quarter today.\n"
      "[1:00] Ana Lopez: Sure, I have the \"scope\" list ready.\n"
      "[1:02:06] Ana Lopez: We ship in May.\n"
      "\n</details>");
  EXPECT_EQ(readFile(expectedPath), expected);

  // What the vault reader gives back is what was written.
  const QString text = readFile(expectedPath);
  const auto front = VaultStore::parseFrontmatter(text, QString());
  EXPECT_EQ(front.title, saved->title);
  EXPECT_EQ(front.summary, saved->summary);
  EXPECT_EQ(front.attendees, (QStringList{QStringLiteral("Ana Lopez")}));

  EXPECT_EQ(permissionBits(expectedPath), 0600);
  EXPECT_EQ(permissionBits(m_vault + QStringLiteral("/meetings")), 0700);
  EXPECT_EQ(permissionBits(m_vault + QStringLiteral("/meetings/2024")), 0700);
  EXPECT_EQ(permissionBits(m_vault + QStringLiteral("/meetings/2024/05")), 0700);
  EXPECT_TRUE(commitMessages().contains(QStringLiteral("Meeting note: Roadmap \"Q3\"\\review")));
  EXPECT_FALSE(pipeline.lastWriteError().has_value());
}

TEST_F(MeetingPipelineTest, SameMinuteGetsNumberedNames) {
  ScopedTimeZone zone("UTC");
  m_provider->chunks = {kReply};
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  QStringList files;
  for (int i = 0; i < 3; ++i) {
    auto r = request();
    r.calendarTitle = QStringLiteral("Standup");
    const auto saved = write(pipeline, r);
    ASSERT_TRUE(saved.has_value());
    files << QFileInfo(saved->file).fileName();
  }
  EXPECT_EQ(files, (QStringList{QStringLiteral("2024-05-01-1203-standup.md"), QStringLiteral("2024-05-01-1203-standup-2.md"),
                                QStringLiteral("2024-05-01-1203-standup-3.md")}));
}

TEST_F(MeetingPipelineTest, AMebibyteWordReplyStillGivesANote) {
  ScopedTimeZone zone("UTC");
  const QString word(1 << 20, QLatin1Char('w'));
  m_provider->chunks = {word.left(1000), word.mid(1000)};
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  auto r = request();
  // The recognizer heard it too: the title comes from the transcript's first line.
  r.lines.prepend({QStringLiteral("You"), QStringLiteral("The launch ") + word + QStringLiteral(" moves."), 0, 2});
  const auto saved = write(pipeline, r);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(QFileInfo(saved->file).fileName(),
            QStringLiteral("2024-05-01-1203-the-launch-") + QString(109, QLatin1Char('w')) + QStringLiteral(".md"));
  EXPECT_TRUE(readFile(saved->file).contains(word));
}

TEST_F(MeetingPipelineTest, ShortTranscriptNeverAsksTheProvider) {
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  auto r = request();
  r.lines = {{QStringLiteral("You"), QStringLiteral("one two three four five six seven"), 0, 2}};
  const auto saved = write(pipeline, r);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(m_provider->requests.isEmpty());
  EXPECT_TRUE(saved->tooShort);
  EXPECT_FALSE(saved->failure.has_value());
  EXPECT_EQ(saved->title, QStringLiteral("one two three four five six seven"));
  const QString text = readFile(saved->file);
  EXPECT_FALSE(text.contains(QStringLiteral("\nsummary:")));
  EXPECT_FALSE(text.contains(QStringLiteral("\nstyle:")));
  EXPECT_TRUE(text.contains(QStringLiteral("# one two three four five six seven\n\n## Transcript\n")));

  r.lines = {{QStringLiteral("You"), QStringLiteral("one two three four five six seven eight"), 0, 2}};
  m_provider->chunks = {kReply};
  ASSERT_TRUE(write(pipeline, r).has_value());
  EXPECT_EQ(m_provider->requests.size(), 1) << "eight words go to the provider";
}

TEST_F(MeetingPipelineTest, NothingToWrite) {
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  auto r = request();
  r.lines = {};
  r.transcript = QStringLiteral("  \n ");
  EXPECT_FALSE(write(pipeline, r).has_value());
  EXPECT_FALSE(QDir(m_vault + QStringLiteral("/meetings")).exists());

  LiveNote note;
  note.at = 3;
  note.text = QStringLiteral("remember this");
  r.liveNotes = {note};
  const auto saved = write(pipeline, r);
  ASSERT_TRUE(saved.has_value());
  EXPECT_FALSE(saved->tooShort);
  EXPECT_TRUE(m_provider->requests.isEmpty());
  EXPECT_TRUE(readFile(saved->file).endsWith(QStringLiteral(
      "## Your notes\n- [0:03] remember this\n\n## Transcript\n<details><summary>Full transcript</summary>\n\n\n\n</details>")));
}

TEST_F(MeetingPipelineTest, ProviderErrorsStillSaveTheNote) {
  const struct {
    BrainError error;
    const char* errorClass;
    bool retryable;
    const char* message;
  } cases[] = {
      {makeBrainHTTPError(429, QStringLiteral("Anthropic"), QString()), "429", true,
       "Anthropic is busy right now. Try again in a moment."},
      {makeBrainHTTPError(503, QStringLiteral("Anthropic"), QString()), "5xx", true,
       "Anthropic is busy right now. Try again in a moment."},
      {makeBrainHTTPError(404, QStringLiteral("Anthropic"), QString()), "4xx", false,
       "Anthropic couldn't finish. Try again."},
      {makeStreamBrokenError(QStringLiteral("Anthropic")), "stream_broken", false,
       "Anthropic couldn't finish. Try again."},
  };
  for (const auto& c : cases) {
    m_provider->chunks = {QStringLiteral("Partial title\nhalf a")};
    m_provider->failure = c.error;
    MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
    auto r = request();
    r.calendarTitle = QStringLiteral("Sync");
    const auto saved = write(pipeline, r);
    ASSERT_TRUE(saved.has_value()) << c.errorClass;
    ASSERT_TRUE(saved->failure.has_value());
    EXPECT_EQ(saved->failure->errorClass, QString::fromUtf8(c.errorClass));
    EXPECT_EQ(saved->failure->retryable, c.retryable) << c.errorClass;
    EXPECT_EQ(saved->failure->message, QString::fromUtf8(c.message)) << c.errorClass;
    EXPECT_TRUE(saved->summary.isEmpty());
    EXPECT_TRUE(saved->notes.isEmpty()) << "no partial reply reaches the note";
    const QString text = readFile(saved->file);
    EXPECT_FALSE(text.contains(QStringLiteral("half a")));
    EXPECT_TRUE(text.contains(QStringLiteral("[0:00] You: Let us go through the roadmap")));
  }
}

TEST_F(MeetingPipelineTest, NoProviderMeansNoModelIsSetUp) {
  MeetingPipeline pipeline(nullptr, BrainKind::BrevioCloud);
  const auto saved = write(pipeline, request());
  ASSERT_TRUE(saved.has_value());
  ASSERT_TRUE(saved->failure.has_value());
  EXPECT_EQ(saved->failure->errorClass, QStringLiteral("no_key"));
  EXPECT_EQ(saved->failure->message, QStringLiteral("No model is set up. Pick a model in Settings."));
  EXPECT_TRUE(saved->failure->opensSettings);
  EXPECT_FALSE(saved->failure->retryable);
}

TEST_F(MeetingPipelineTest, TooFewAttendeesKeepSpeakerLabels) {
  m_provider->chunks = {kReply};
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  auto r = request();
  r.remoteSpeakers = 2;
  const auto saved = write(pipeline, r);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->lines.at(1).speaker, QStringLiteral("Speaker 1"));
  EXPECT_TRUE(readFile(saved->file).contains(QStringLiteral("speaker_names_from_calendar: false")));
  EXPECT_FALSE(m_provider->requests.at(0).first.contains(QStringLiteral("'## Speakers' (Speaker N to a name)")));
}

TEST_F(MeetingPipelineTest, SelfNameGoesIntoThePrompt) {
  MeetingPipeline::setSelfNameHook([] { return QStringLiteral("Jo Smith"); });
  m_provider->chunks = {kReply};
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  ASSERT_TRUE(write(pipeline, request()).has_value());
  MeetingPipeline::setSelfNameHook({});
  EXPECT_TRUE(m_provider->requests.at(0).first.contains(QStringLiteral("<author_name>Jo Smith</author_name>")));
}

TEST_F(MeetingPipelineTest, WriteFailureIsReported) {
  m_defaults->set(QStringLiteral("vaultPath"), QStringLiteral("/proc/brevio-no-such-vault"));
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  EXPECT_FALSE(write(pipeline, request()).has_value());
  ASSERT_TRUE(pipeline.lastWriteError().has_value());
  EXPECT_FALSE(pipeline.lastWriteError()->isEmpty());
}

// Answers only when the test says so.
class HeldProvider : public BrainProvider {
 public:
  mutable std::optional<BrainStreamWriter> writer;
  BrainStream stream(const QString&, const QString&) const override {
    auto [made, reading] = BrainStreamWriter::make();
    writer.emplace(std::move(made));
    return reading;
  }
  QString system() const override { return QStringLiteral("system"); }
};

TEST_F(MeetingPipelineTest, ANoteBeingWrittenSurvivesItsPipelineBeingReplaced) {
  const auto provider = std::make_shared<HeldProvider>();
  auto pipeline = std::make_unique<MeetingPipeline>(provider, BrainKind::Anthropic);
  auto r = request();
  r.calendarTitle = QStringLiteral("Replaced");
  auto task = pipeline->writeMeetingNote(r);
  ASSERT_TRUE(provider->writer.has_value());
  pipeline.reset();  // the provider changed in Settings meanwhile
  provider->writer->yield(kReply);
  provider->writer->finish();
  const auto saved = QCoro::waitFor(task);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(saved->brain, BrainKind::Anthropic);
  EXPECT_EQ(saved->summary, QStringLiteral("The team fixed the Q3 scope."));
  const QString text = readFile(saved->file);
  EXPECT_TRUE(text.contains(QStringLiteral("summary: \"The team fixed the Q3 scope.\"")));
  EXPECT_TRUE(text.contains(QStringLiteral("## Decisions\n- Ship in May")));
  EXPECT_TRUE(commitMessages().contains(QStringLiteral("Meeting note: Replaced")));
}

TEST_F(MeetingPipelineTest, DiscardRemovesNoteAndAttachments) {
  m_provider->chunks = {kReply};
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  const auto saved = write(pipeline, request());
  ASSERT_TRUE(saved.has_value());
  const QString attachments = noteAttachmentsFolder(saved->file, m_vault);
  QDir().mkpath(attachments);
  QFile image(attachments + QStringLiteral("shot.png"));
  ASSERT_TRUE(image.open(QIODevice::WriteOnly));
  image.write("png");
  image.close();
  pipeline.discardNote(saved->file);
  EXPECT_FALSE(QFileInfo::exists(saved->file));
  EXPECT_FALSE(QFileInfo::exists(attachments));
}

TEST_F(MeetingPipelineTest, DiscardCommitsTheDeletion) {
  m_provider->chunks = {kReply};
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  const auto saved = write(pipeline, request());
  ASSERT_TRUE(saved.has_value());
  settleGit();
  pipeline.discardNote(saved->file);
  EXPECT_FALSE(QFileInfo::exists(saved->file));
  EXPECT_TRUE(commitMessages().contains(QStringLiteral("Discard meeting note")));
}

TEST_F(MeetingPipelineTest, DiscardWithAnAttachmentsFolderNeverCommitted) {
  m_provider->chunks = {kReply};
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  const auto saved = write(pipeline, request());
  ASSERT_TRUE(saved.has_value());
  settleGit();
  const QString attachments = noteAttachmentsFolder(saved->file, m_vault);
  ASSERT_TRUE(QDir().mkpath(attachments));
  ASSERT_TRUE(writeFileAtomically(attachments + QStringLiteral("shot.png"), "png", true).ok);

  pipeline.discardNote(saved->file);
  EXPECT_FALSE(QFileInfo::exists(attachments));
  EXPECT_EQ(commitMessages().value(0), QStringLiteral("Discard meeting note"));
  const QString relative = VaultGit::relativePath(saved->file, m_vault);
  const auto tracked = VaultGit::run({QStringLiteral("ls-files"), QStringLiteral("--"), relative}, m_vault,
                                     std::chrono::seconds(30));
  EXPECT_EQ(tracked.output, QString()) << "the deletion is in the history";
}

// The vault commits in the background: a note discarded at once may go before
// its own commit ran. Whichever runs first, the history ends without the note.
TEST_F(MeetingPipelineTest, DiscardRightAfterWritingLeavesNoTrace) {
  m_provider->chunks = {kReply};
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  const auto saved = write(pipeline, request());
  ASSERT_TRUE(saved.has_value());
  const QString attachments = noteAttachmentsFolder(saved->file, m_vault);
  ASSERT_TRUE(QDir().mkpath(attachments));
  pipeline.discardNote(saved->file);
  settleGit();
  const auto tracked = VaultGit::run({QStringLiteral("ls-files"), QStringLiteral("--"), QStringLiteral("meetings"),
                                      QStringLiteral("attachments")},
                                     m_vault, std::chrono::seconds(30));
  EXPECT_EQ(tracked.output, QString());
  const auto status = VaultGit::run({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--"),
                                     QStringLiteral("meetings"), QStringLiteral("attachments")},
                                    m_vault, std::chrono::seconds(30));
  EXPECT_EQ(status.output, QString());
}

const QString kRegeneratedReply = QStringLiteral(
    "Title: Quarterly roadmap\n"
    "Scope for the third quarter is settled.\n\n"
    "## Summary\nSettled.\n\n## Speakers\n- Speaker 1: Ana Lopez\n");

// Gives the note file the speaker name the user typed by hand.
void nameSpeakerByHand(const QString& file, const QString& item) {
  QFile note(file);
  ASSERT_TRUE(note.open(QIODevice::ReadOnly));
  QString text = QString::fromUtf8(note.readAll());
  note.close();
  text.replace(QStringLiteral("\nstyle: minutes\n"), QStringLiteral("\nstyle: minutes\nspeakers: [\"") + item +
                                                          QStringLiteral("\"]\n"));
  ASSERT_TRUE(writeFileAtomically(file, text.toUtf8(), true).ok);
}

class MeetingPipelineRegeneration : public MeetingPipelineTest {
 protected:
  void TearDown() override {
    clearFeatureSwitchEntries();
    MeetingPipelineTest::TearDown();
  }

  NoteRegeneration regenerate(MeetingPipeline& pipeline, const QString& file, std::optional<QString> title,
                              std::optional<NoteStyle> style, QList<AttributedLine> lines = meetingLines()) {
    auto task = pipeline.regenerateNote(file, std::move(lines), QString(), {QStringLiteral("Ana Lopez")},
                                        std::move(title), style);
    return QCoro::waitFor(task);
  }
};

TEST_F(MeetingPipelineRegeneration, RegeneratingKeepsTheUsersOwnNotes) {
  m_provider->chunks = {kReply};
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  auto r = request();
  r.calendarTitle = QStringLiteral("Budget sync");
  LiveNote note;
  note.at = 61;
  note.text = QStringLiteral("ask Ana about May");
  r.liveNotes = {note};
  const auto saved = write(pipeline, r);
  ASSERT_TRUE(saved.has_value());
  nameSpeakerByHand(saved->file, QStringLiteral("Speaker 1: Dana"));
  settleGit();  // the new note is committed before the rewrite starts
  const QString before = readFile(saved->file);
  const QString transcript = before.mid(before.indexOf(QStringLiteral("\n## Transcript\n")));

  m_provider->chunks = {kRegeneratedReply};
  const NoteRegeneration result = regenerate(pipeline, saved->file, saved->title, NoteStyle::Brief);
  ASSERT_TRUE(result.note.has_value());
  EXPECT_FALSE(result.failure.has_value());

  ASSERT_EQ(m_provider->requests.size(), 2);
  const auto& [prompt, context] = m_provider->requests.at(1);
  EXPECT_TRUE(prompt.contains(QStringLiteral("Speaker 1 is Dana"))) << "the user's names go to the model";
  EXPECT_TRUE(prompt.contains(noteSectionList(NoteStyle::Brief)));
  EXPECT_TRUE(context.startsWith(QStringLiteral("[0:00] You: Let us go through the roadmap")));

  const SavedNote& regenerated = *result.note;
  EXPECT_EQ(regenerated.file, saved->file);
  EXPECT_EQ(regenerated.title, QStringLiteral("Budget sync")) << "a title the user kept is not replaced";
  EXPECT_EQ(regenerated.summary, QStringLiteral("Scope for the third quarter is settled."));
  EXPECT_EQ(regenerated.notes, QStringLiteral("## Summary\nSettled.\n\n## Speakers\n- Speaker 1: Dana"));
  EXPECT_FALSE(regenerated.writeWarning.has_value());
  EXPECT_FALSE(regenerated.tooShort);
  EXPECT_EQ(regenerated.brain, BrainKind::Anthropic);
  ASSERT_EQ(regenerated.lines.size(), 3);
  EXPECT_EQ(regenerated.lines.at(1).speaker, QStringLiteral("Dana")) << "names given by hand win";

  const QString after = readFile(saved->file);
  EXPECT_TRUE(after.contains(QStringLiteral(
      "\n# Budget sync\n\n## Summary\nSettled.\n\n## Speakers\n- Speaker 1: Dana\n\n"
      "## Your notes\n- [1:01] ask Ana about May\n\n## Transcript\n")))
      << after.toStdString();
  EXPECT_TRUE(after.endsWith(transcript + QStringLiteral("\n"))) << "the transcript is kept as it was";
  EXPECT_FALSE(after.contains(QStringLiteral("Ship in May"))) << "the old sections are gone";
  const auto front = VaultStore::parseFrontmatter(after, QString());
  EXPECT_EQ(front.title, QStringLiteral("Budget sync"));
  EXPECT_EQ(front.summary, QStringLiteral("Scope for the third quarter is settled."));
  EXPECT_TRUE(after.contains(QStringLiteral("\nstyle: brief\n")));
  EXPECT_TRUE(after.contains(QStringLiteral("\nspeakers: [\"Speaker 1: Dana\"]\n")));
  EXPECT_EQ(permissionBits(saved->file), 0600);

  EXPECT_TRUE(commitMessages().contains(QStringLiteral("Edit meeting notes")));
  const auto status = VaultGit::run({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--"),
                                     QStringLiteral("meetings")},
                                    m_vault,
                                    std::chrono::seconds(30));
  EXPECT_EQ(status.output, QString()) << "every step of the rewrite is committed";
}

TEST_F(MeetingPipelineRegeneration, AnAutomaticTitleGivesWayToTheModels) {
  // A summary that failed leaves the note with the title taken from its transcript.
  m_provider->failure = makeStreamBrokenError(QStringLiteral("Anthropic"));
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  const auto saved = write(pipeline, request());
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->title, titleFromTranscript(promptTranscript(meetingLines(), QString())));

  m_provider->failure.reset();
  m_provider->chunks = {kRegeneratedReply};
  const NoteRegeneration result = regenerate(pipeline, saved->file, saved->title, std::nullopt);
  ASSERT_TRUE(result.note.has_value());
  EXPECT_EQ(result.note->title, QStringLiteral("Quarterly roadmap"));
  EXPECT_EQ(VaultStore::parseFrontmatter(readFile(saved->file), QString()).title, QStringLiteral("Quarterly roadmap"));
}

TEST_F(MeetingPipelineRegeneration, FailedGenerationLeavesTheFileAlone) {
  m_provider->chunks = {kReply};
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  const auto saved = write(pipeline, request());
  ASSERT_TRUE(saved.has_value());
  const QString before = readFile(saved->file);

  m_provider->chunks = {QStringLiteral("Half a")};
  m_provider->failure = makeBrainHTTPError(429, QStringLiteral("Anthropic"), QString());
  const NoteRegeneration failed = regenerate(pipeline, saved->file, saved->title, std::nullopt);
  EXPECT_FALSE(failed.note.has_value());
  ASSERT_TRUE(failed.failure.has_value());
  EXPECT_EQ(failed.failure->errorClass, QStringLiteral("429"));

  m_provider->failure.reset();
  m_provider->chunks = {};
  const NoteRegeneration empty = regenerate(pipeline, saved->file, saved->title, std::nullopt);
  EXPECT_FALSE(empty.note.has_value());
  EXPECT_FALSE(empty.failure.has_value()) << "an empty reply without an error reports nothing";
  EXPECT_EQ(readFile(saved->file), before);
}

TEST_F(MeetingPipelineRegeneration, NothingToRegenerateAsksNoModel) {
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  const QString file = m_vault + QStringLiteral("/meetings/any.md");
  for (const QList<AttributedLine>& lines :
       {QList<AttributedLine>{}, QList<AttributedLine>{{QStringLiteral("You"), QStringLiteral("seven words is not enough here"), 0, 1}}}) {
    const NoteRegeneration result = regenerate(pipeline, file, std::nullopt, std::nullopt, lines);
    EXPECT_FALSE(result.note.has_value());
    EXPECT_FALSE(result.failure.has_value());
  }
  EXPECT_TRUE(m_provider->requests.isEmpty());
}

TEST_F(MeetingPipelineRegeneration, StylesSwitchedOffMeanMinutes) {
  ASSERT_FALSE(noteSectionList(NoteStyle::Minutes).contains(noteSectionList(NoteStyle::Interview)));
  m_provider->chunks = {kReply};
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  const auto saved = write(pipeline, request());
  ASSERT_TRUE(saved.has_value());

  setFeatureSwitchEntry(featureSwitchKey(FeatureSwitch::NoteStyles), false);
  m_provider->chunks = {kRegeneratedReply};
  const NoteRegeneration result = regenerate(pipeline, saved->file, saved->title, NoteStyle::Interview);
  ASSERT_TRUE(result.note.has_value());
  EXPECT_TRUE(m_provider->requests.at(1).first.contains(noteSectionList(NoteStyle::Minutes)));
  EXPECT_FALSE(m_provider->requests.at(1).first.contains(noteSectionList(NoteStyle::Interview)));
  EXPECT_TRUE(readFile(saved->file).contains(QStringLiteral("\nstyle: minutes\n"))) << "the style is not touched";
}

TEST_F(MeetingPipelineRegeneration, NoteWithoutTheCalendarKeyTakesNamesFromTheSections) {
  const QString file = m_vault + QStringLiteral("/meetings/by-hand.md");
  QDir().mkpath(m_vault + QStringLiteral("/meetings"));
  ASSERT_TRUE(writeFileAtomically(file,
                                  QStringLiteral("---\ntitle: \"By hand\"\n---\n# By hand\n\n## Summary\nOld.\n\n"
                                                 "## Transcript\n[0:00] Speaker 1: hello\n")
                                      .toUtf8(),
                                  true)
                  .ok);
  m_provider->chunks = {kRegeneratedReply};
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  const NoteRegeneration result = regenerate(pipeline, file, std::nullopt, std::nullopt);
  ASSERT_TRUE(result.note.has_value());
  EXPECT_EQ(result.note->lines.at(1).speaker, QStringLiteral("Ana Lopez"));
  EXPECT_EQ(result.note->lines.at(0).speaker, QStringLiteral("You"));
}

TEST_F(MeetingPipelineRegeneration, UnwritableNoteIsAWriteFailure) {
  m_provider->chunks = {kRegeneratedReply};
  MeetingPipeline pipeline(m_provider, BrainKind::Anthropic);
  const NoteRegeneration result =
      regenerate(pipeline, m_vault + QStringLiteral("/meetings/gone.md"), QStringLiteral("Gone"), std::nullopt);
  EXPECT_FALSE(result.note.has_value());
  ASSERT_TRUE(result.failure.has_value());
  EXPECT_EQ(result.failure->errorClass, QStringLiteral("write_failed"));
  EXPECT_EQ(result.failure->message, QStringLiteral("The note couldn't be written."));
  EXPECT_TRUE(result.failure->retryable);
  EXPECT_FALSE(result.failure->opensSettings);
  EXPECT_EQ(pipeline.lastWriteError(), QStringLiteral("The note couldn't be written."));
}

TEST(NoteWriteChain, JobsRunOneAtATimeInQueueOrderOffTheMainThread) {
  QSemaphore firstStarted;
  QSemaphore releaseFirst;
  QSemaphore secondStarted;
  QStringList order;  // written only by the chain's jobs, which never overlap
  QList<QThread*> threads;

  auto first = MeetingPipeline::runInWriteChain([&] {
    order << QStringLiteral("first started");
    threads << QThread::currentThread();
    firstStarted.release();
    releaseFirst.acquire();
    order << QStringLiteral("first finished");
    return 1;
  });
  auto second = MeetingPipeline::runInWriteChain([&] {
    secondStarted.release();
    order << QStringLiteral("second started");
    threads << QThread::currentThread();
    return 2;
  });
  firstStarted.acquire();
  EXPECT_FALSE(secondStarted.tryAcquire(1, 50)) << "the second job waits for the first";
  releaseFirst.release();
  EXPECT_EQ(QCoro::waitFor(first), 1);
  EXPECT_EQ(QCoro::waitFor(second), 2);
  EXPECT_EQ(order, (QStringList{QStringLiteral("first started"), QStringLiteral("first finished"),
                                QStringLiteral("second started")}));
  ASSERT_EQ(threads.size(), 2);
  EXPECT_NE(threads.at(0), QThread::currentThread());
  EXPECT_NE(threads.at(1), QThread::currentThread());
}

}  // namespace
}  // namespace brevio
