#include "meeting/MeetingPipeline.h"

#include "QtPrinters.h"
#include "ScopedDefaults.h"
#include "meeting/NoteFile.h"
#include "platform/FileSafety.h"
#include "support/TestSupport.h"
#include "vault/VaultGit.h"
#include "vault/VaultStore.h"

#include <QDir>
#include <QFile>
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
  const QString stem = meetingNotePath(request().date, QStringLiteral("Standup"), m_vault).relativePath.section(
      QLatin1Char('/'), -1);
  QString base = stem;
  base.chop(3);
  EXPECT_EQ(files, (QStringList{stem, base + QStringLiteral("-2.md"), base + QStringLiteral("-3.md")}));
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
  } cases[] = {
      {makeBrainHTTPError(429, QStringLiteral("Anthropic"), QString()), "429"},
      {makeBrainHTTPError(503, QStringLiteral("Anthropic"), QString()), "5xx"},
      {makeBrainHTTPError(404, QStringLiteral("Anthropic"), QString()), "4xx"},
      {makeStreamBrokenError(QStringLiteral("Anthropic")), "stream_broken"},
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
    EXPECT_EQ(saved->failure->retryable, isRetryableBrainError(c.error)) << c.errorClass;
    EXPECT_EQ(saved->failure->message, brainFailureMessage(c.error));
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

}  // namespace
}  // namespace brevio
