#include "recording/MeetingRecovery.h"
#include "recording/PassTracks.h"
#include "recording/RecordingStore.h"

#include "platform/core/Clock.h"
#include "platform/core/FileSafety.h"

#include "RecordingTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cmath>

namespace brevio {
namespace {

using test::writeBytes;

// Small stand-ins for the vault's note readers, enough to shape notes.
RecordingStoreHooks noteReaders() {
  RecordingStoreHooks hooks;
  hooks.frontmatterValue = [](const QString& key, const QString& text) -> std::optional<QString> {
    const QStringList lines = text.split(u'\n');
    if (lines.value(0) != QLatin1String("---")) return std::nullopt;
    for (int i = 1; i < lines.size() && lines[i] != QLatin1String("---"); ++i) {
      if (lines[i].startsWith(key + QStringLiteral(":"))) return lines[i].mid(key.size() + 1).trimmed();
    }
    return std::nullopt;
  };
  hooks.hasTranscriptLines = [](const QString& body) { return body.contains(QStringLiteral("\n[00:")); };
  hooks.writtenText = [](const QString& body) {
    QString text = body;
    if (text.startsWith(QStringLiteral("---\n"))) text = text.mid(text.indexOf(QStringLiteral("\n---\n"), 3) + 5);
    const qsizetype transcript = text.indexOf(QStringLiteral("## Transcript"));
    if (transcript >= 0) text.truncate(transcript);
    const qsizetype title = text.indexOf(QStringLiteral("# "));
    if (title >= 0) text.remove(title, text.indexOf(u'\n', title) - title);
    return text.trimmed();
  };
  hooks.yourNotesSection = [writtenText = hooks.writtenText](const QString& body) -> std::optional<QString> {
    const QString text = writtenText(body);
    const qsizetype start = text.indexOf(QStringLiteral("## Your notes"));
    if (start < 0) return std::nullopt;
    const qsizetype next = text.indexOf(QStringLiteral("\n## "), start + 1);
    return text.mid(start, next < 0 ? -1 : next - start).trimmed();
  };
  return hooks;
}

QString note(const QString& audio, bool summary, bool transcript, bool yourNotes = false) {
  QString text = QStringLiteral("---\ntitle: Sync\naudio: %1\n---\n# Sync\n\n").arg(audio);
  if (summary) text += QStringLiteral("## Summary\nWe shipped.\n\n");
  if (yourNotes) text += QStringLiteral("## Your notes\nbring snacks\n\n");
  if (transcript) text += QStringLiteral("## Transcript\n[00:01] You: hello\n");
  return text;
}

void setModified(const QString& path, const QDateTime& when) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

class RecordingStoreTest : public test::FreshDataFolder {
 protected:
  void SetUp() override {
    FreshDataFolder::SetUp();
    clock->setNow(now);
  }
  void TearDown() override {
    setRecordingStoreHooks({});
    setScreenFramesRemover({});
    FreshDataFolder::TearDown();
  }

  QString recording(const QString& name) {
    const QString path = recordingsFolder() + QLatin1Char('/') + name;
    writeBytes(path, "audio");
    return path;
  }

  const QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
  ScopedVirtualClock clock;
};

TEST_F(RecordingStoreTest, TheFolderIsOwnerOnly) {
  const QString folder = recordingsFolder();
  EXPECT_EQ(folder, dataFolder() + QStringLiteral("/recordings"));
  EXPECT_EQ(permissionBits(folder), 0700);
}

TEST_F(RecordingStoreTest, EncodesAnAacFileThroughATemporaryFile) {
  const QString ffprobe = test::tool("ffprobe");
  std::vector<float> samples(32000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(float(i) * 0.1f);

  writeBytes(recordingsFolder() + QStringLiteral("/2026-03-02-090000.m4a.tmp"), "left by a crash");
  const auto file = encodeRecording(samples, QStringLiteral("2026-03-02-090000"));
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, recordingsFolder() + QStringLiteral("/2026-03-02-090000.m4a"));
  EXPECT_EQ(permissionBits(*file), 0600);
  EXPECT_FALSE(QFileInfo::exists(*file + QStringLiteral(".tmp")));
  const qint64 firstSize = QFileInfo(*file).size();
  EXPECT_GT(firstSize, 1000);

  if (!ffprobe.isEmpty()) {
    QProcess probe;
    probe.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                          QStringLiteral("stream=codec_name,sample_rate,channels:format=duration,format_name"),
                          QStringLiteral("-of"), QStringLiteral("default=nw=1"), *file});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("codec_name=aac"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("sample_rate=16000")));
    EXPECT_TRUE(out.contains(QStringLiteral("channels=1")));
    const double duration = out.section(QStringLiteral("duration="), 1).section(u'\n', 0, 0).toDouble();
    EXPECT_NEAR(duration, 2.0, 0.1);
  }

  // A second encoding under the same name replaces the first.
  ASSERT_TRUE(encodeRecording(std::span(samples).first(8000), QStringLiteral("2026-03-02-090000")));
  EXPECT_LT(QFileInfo(*file).size(), firstSize);
}

TEST_F(RecordingStoreTest, RefusesEmptyAudioAndNamesThatAreNotPlain) {
  const std::vector<float> samples(1600, 0.1f);
  EXPECT_FALSE(encodeRecording({}, QStringLiteral("empty")));
  EXPECT_FALSE(QFileInfo::exists(recordingsFolder() + QStringLiteral("/empty.m4a")));
  EXPECT_FALSE(QFileInfo::exists(recordingsFolder() + QStringLiteral("/empty.m4a.tmp")));
  for (const char* name : {"../escape", "a/b", "", ".."}) EXPECT_FALSE(encodeRecording(samples, QLatin1String(name))) << name;
  EXPECT_FALSE(QFileInfo::exists(dataFolder() + QStringLiteral("/escape.m4a")));
}

TEST_F(RecordingStoreTest, RemovesOnlyFilesInsideTheFolderWithTheirFrames) {
  QStringList framesRemoved;
  setScreenFramesRemover([&](const QString& file) { framesRemoved.append(QFileInfo(file).completeBaseName()); });
  const QString outside = test::makeTempFolder() + QStringLiteral("/other.m4a");
  writeBytes(outside, "x");
  QFile::link(outside, recordingsFolder() + QStringLiteral("/link.m4a"));

  removeRecordingFile(outside, recordingsFolder());
  removeRecordingFile(recordingsFolder() + QStringLiteral("/link.m4a"), recordingsFolder());
  removeRecordingFile(recordingsFolder() + QStringLiteral("/../recordings/../x.m4a"), recordingsFolder());
  EXPECT_TRUE(QFileInfo::exists(outside));
  EXPECT_TRUE(framesRemoved.isEmpty());

  const QString inside = recording(QStringLiteral("2026-03-01-100000.m4a"));
  ASSERT_TRUE(PassTracks::keep(inside, *trackInMemory(QVector<float>(1600, 0.25f)), nullptr));
  ASSERT_TRUE(PassTracks::open(inside));
  removeRecordingFile(inside, recordingsFolder());
  EXPECT_FALSE(QFileInfo::exists(inside));
  EXPECT_EQ(framesRemoved, QStringList{QStringLiteral("2026-03-01-100000")});
  EXPECT_FALSE(PassTracks::open(inside)) << "the tracks kept for its pass on Whisper stayed";

  const QString elsewhere = test::makeTempFolder();
  writeBytes(elsewhere + QStringLiteral("/a.m4a"), "x");
  removeRecordingFile(elsewhere + QStringLiteral("/a.m4a"), elsewhere);
  EXPECT_FALSE(QFileInfo::exists(elsewhere + QStringLiteral("/a.m4a")));
  EXPECT_EQ(framesRemoved.size(), 1) << "frames belong to the recordings folder only";
}

TEST_F(RecordingStoreTest, OnlyTheOfferedRetentionChoicesCount) {
  for (const auto& [stored, expected] : std::vector<std::pair<int, int>>{{7, 7}, {30, 30}, {90, 90}, {14, 0}, {0, 0}}) {
    defaults().set(QStringLiteral("audioRetentionDays"), stored);
    EXPECT_EQ(storedAudioRetentionDays(), expected) << stored;
  }
  defaults().remove(QStringLiteral("audioRetentionDays"));
  EXPECT_EQ(storedAudioRetentionDays(), 0);
}

TEST_F(RecordingStoreTest, ExpiresOnlyAudioOfWrittenOldNotes) {
  const RecordingStoreHooks hooks = noteReaders();
  const QDateTime old = now.addDays(-31);
  const QDateTime recent = now.addDays(-29);
  const QString written = recording(QStringLiteral("written.m4a"));
  const QString userNotesOnly = recording(QStringLiteral("mine.m4a"));
  const QString noTranscript = recording(QStringLiteral("bare.m4a"));
  const QString shared = recording(QStringLiteral("shared.m4a"));
  const QString shown = recording(QStringLiteral("shown.m4a"));
  const QString undated = recording(QStringLiteral("undated.m4a"));
  const QString notAudio = recording(QStringLiteral("image.png"));
  setModified(undated, old);
  const QString outside = test::makeTempFolder() + QStringLiteral("/outside.m4a");
  writeBytes(outside, "x");

  const std::vector<RetentionNote> notes{
      {old, note(QStringLiteral("written.m4a"), true, true)},
      {old, note(QStringLiteral("mine.m4a"), false, true, true)},
      {old, note(QStringLiteral("bare.m4a"), true, false)},
      {old, note(QStringLiteral("shared.m4a"), true, true)},
      {recent, note(recordingsFolder() + QStringLiteral("/shared.m4a"), true, true)},
      {old, note(QStringLiteral("shown.m4a"), true, true)},
      {std::nullopt, note(QStringLiteral("undated.m4a"), true, true)},
      {old, note(QStringLiteral("image.png"), true, true)},
      {old, note(outside, true, true)},
  };

  EXPECT_EQ(sweepExpiredRecordings(notes, 14, now, recordingsFolder(), {}, hooks), 0);
  EXPECT_TRUE(QFileInfo::exists(written));

  EXPECT_EQ(sweepExpiredRecordings(notes, 30, now, recordingsFolder(), {shown}, hooks), 2);
  EXPECT_FALSE(QFileInfo::exists(written));
  EXPECT_FALSE(QFileInfo::exists(undated));
  for (const QString& kept : {userNotesOnly, noTranscript, shared, shown, notAudio, outside})
    EXPECT_TRUE(QFileInfo::exists(kept)) << kept.toStdString();
}

TEST_F(RecordingStoreTest, TheRetentionRunWaitsWhileBusyAndReportsWhatExpired) {
  const QString vault = test::makeTempFolder(QStringLiteral("vault"));
  const QString file = recording(QStringLiteral("old.m4a"));
  RecordingStoreHooks hooks = noteReaders();
  QStringList listed;
  hooks.vaultRoot = [vault] { return vault; };
  hooks.listNotes = [&, vault](const QString& folder) {
    listed.append(folder);
    return folder == vault ? std::vector<RetentionNote>{{now.addDays(-8), note(QStringLiteral("old.m4a"), true, true)}}
                           : std::vector<RetentionNote>{};
  };
  QStringList events;
  hooks.trackEvent = [&](const QString& event, const QString& parameter) { events.append(event + u' ' + parameter); };
  setRecordingStoreHooks(hooks);
  defaults().set(QStringLiteral("knownVaultPaths"), QStringList{QStringLiteral("/old/vault"), vault});
  defaults().set(QStringLiteral("audioRetentionDays"), 7);

  EXPECT_EQ(QCoro::waitFor(expireRecordings(/*busy=*/true, std::nullopt)), 0);
  EXPECT_EQ(QCoro::waitFor(expireRecordings(false, file)), 0) << "the recording the panel shows stays";
  EXPECT_TRUE(QFileInfo::exists(file));
  EXPECT_TRUE(events.isEmpty());

  EXPECT_EQ(QCoro::waitFor(expireRecordings(false, std::nullopt)), 1);
  EXPECT_FALSE(QFileInfo::exists(file));
  EXPECT_EQ(events, QStringList{QStringLiteral("recordings_expired 7d")});
  EXPECT_EQ(listed.mid(listed.size() - 2), (QStringList{QStringLiteral("/old/vault"), vault}));
}

TEST_F(RecordingStoreTest, TheLaunchSweepRemovesOnlyFilesNoNoteNames) {
  const QString named = recording(QStringLiteral("2026-02-01-100000.m4a"));
  const QString orphan = recording(QStringLiteral("2026-02-02-100000.m4a"));
  const QString young = recording(QStringLiteral("2026-03-01-100000.m4a"));
  const QString beforeTracking = recording(QStringLiteral("2025-01-01-100000.m4a"));
  const QString pasted = recording(QStringLiteral("2026-02-03-100000-img1.png"));
  for (const QString& path : {named, orphan, pasted}) setModified(path, now.addDays(-20));
  setModified(young, now.addSecs(-23 * 3600));
  setModified(beforeTracking, now.addDays(-400));

  // An image typed into a meeting that still waits for recovery stays.
  const QString session = MeetingRecovery::recoveryFolder() + QStringLiteral("/1000");
  QDir().mkpath(session);
  RecoveryMeta meta;
  meta.startedAt = now;
  meta.notes = {{1, std::nullopt, pasted}};
  writeBytes(session + QStringLiteral("/meta.json"), meta.toJson());

  QSet<QString> screenKeep;
  RecordingStoreHooks hooks;
  hooks.sweepScreens = [&](const QStringList&, const QSet<QString>& keep, const QDateTime& when) {
    screenKeep = keep;
    EXPECT_EQ(when, now);
  };
  setRecordingStoreHooks(hooks);

  sweepAtLaunch({QStringLiteral("---\naudio: 2026-02-01-100000.m4a\n---\n")}, now.addDays(-100));
  EXPECT_TRUE(QFileInfo::exists(named));
  EXPECT_FALSE(QFileInfo::exists(orphan));
  EXPECT_TRUE(QFileInfo::exists(young));
  EXPECT_TRUE(QFileInfo::exists(beforeTracking));
  EXPECT_TRUE(QFileInfo::exists(pasted));
  EXPECT_EQ(screenKeep, QSet<QString>{QStringLiteral("2026-02-03-100000-img1.png")});
}

}  // namespace
}  // namespace brevio
