#include "recording/CafFile.h"
#include "recording/MeetingRecovery.h"

#include "platform/core/FileSafety.h"

#include "RecordingTestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace brevio {
namespace {

using test::readBytes;
using test::writeBytes;

class MeetingRecoveryStore : public test::FreshDataFolder {
 protected:
  QString recovery() const { return MeetingRecovery::recoveryFolder(); }

  QString makeSession(const QString& name) {
    const QString folder = recovery() + QLatin1Char('/') + name;
    EXPECT_TRUE(QDir().mkpath(folder));
    return folder;
  }

  static void writeTrack(const QString& path, const std::vector<float>& samples) {
    auto writer = CafWriter::create(path);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->append(samples));
  }

  static void writeMeta(const QString& session, const RecoveryMeta& meta) {
    test::writeBytes(session + QStringLiteral("/meta.json"), meta.toJson());
  }

  static RecoveryMeta meta(const QString& transcript = {}) {
    RecoveryMeta value;
    value.startedAt = QDateTime(QDate(2025, 3, 4), QTime(9, 30), Qt::UTC);
    value.transcript = transcript;
    return value;
  }
};

TEST_F(MeetingRecoveryStore, ListsOnlyPositiveWholeNumbersNewestFirst) {
  EXPECT_TRUE(MeetingRecovery::sessionFolders().isEmpty());  // no recovery folder yet
  for (const char* name : {"0", "-5", "12a", "000123", "99", "1700000000000", ".staging-abc", " 7", "+8"})
    makeSession(QString::fromLatin1(name));
  writeBytes(recovery() + QStringLiteral("/meta.json"), "{}");
  writeBytes(recovery() + QStringLiteral("/mix.caf"), "x");
  writeBytes(recovery() + QStringLiteral("/42"), "a plain file with a number name");

  QStringList names;
  for (const QString& folder : MeetingRecovery::sessionFolders()) names.append(QFileInfo(folder).fileName());
  EXPECT_EQ(names, (QStringList{"1700000000000", "000123", "99", "42", "+8"}));
}

TEST_F(MeetingRecoveryStore, AttemptsReadLeniently) {
  const QString session = makeSession(QStringLiteral("100"));
  EXPECT_EQ(MeetingRecovery::attempts(session), 0);
  const std::vector<std::pair<QByteArray, int64_t>> cases{
      {" 2 \n", 2}, {"two", 0}, {"", 0}, {"-3", -3}, {"+4", 4}, {"99999999999999999999", 0}};
  for (const auto& [content, expected] : cases) {
    writeBytes(session + QStringLiteral("/attempts"), content);
    EXPECT_EQ(MeetingRecovery::attempts(session), expected) << content.toStdString();
  }
}

TEST_F(MeetingRecoveryStore, CountsAndTakesBackAttempts) {
  const QString session = makeSession(QStringLiteral("100"));
  EXPECT_TRUE(MeetingRecovery::countAttempt(session));
  EXPECT_EQ(readBytes(session + QStringLiteral("/attempts")), "1");
  EXPECT_EQ(permissionBits(session + QStringLiteral("/attempts")), 0600);
  EXPECT_TRUE(MeetingRecovery::countAttempt(session));
  EXPECT_EQ(MeetingRecovery::attempts(session), 2);
  MeetingRecovery::uncountAttempt(session);
  MeetingRecovery::uncountAttempt(session);
  MeetingRecovery::uncountAttempt(session);
  EXPECT_EQ(readBytes(session + QStringLiteral("/attempts")), "0");

  EXPECT_FALSE(MeetingRecovery::countAttempt(recovery() + QStringLiteral("/missing")));
}

TEST_F(MeetingRecoveryStore, FailureAndNotedMarkers) {
  const QString session = makeSession(QStringLiteral("100"));
  EXPECT_FALSE(MeetingRecovery::failureReason(session));
  MeetingRecovery::markFailed(session, QStringLiteral("The file went missing. Ça arrive."));
  EXPECT_EQ(MeetingRecovery::failureReason(session), QStringLiteral("The file went missing. Ça arrive."));
  MeetingRecovery::countAttempt(session);
  MeetingRecovery::clearFailure(session);
  EXPECT_FALSE(MeetingRecovery::failureReason(session));
  EXPECT_EQ(MeetingRecovery::attempts(session), 0);
  EXPECT_FALSE(QFileInfo::exists(session + QStringLiteral("/attempts")));

  EXPECT_FALSE(MeetingRecovery::isNoted(session));
  MeetingRecovery::markNoted(session);
  EXPECT_TRUE(MeetingRecovery::isNoted(session));
  EXPECT_EQ(QFileInfo(session + QStringLiteral("/noted")).size(), 0);
}

TEST_F(MeetingRecoveryStore, RecoverableAudioNeedsMoreThan32000Bytes) {
  const QString session = makeSession(QStringLiteral("100"));
  EXPECT_FALSE(MeetingRecovery::hasRecoverableAudio(session));
  writeBytes(session + QStringLiteral("/mix.caf"), QByteArray(32000, 'a'));
  EXPECT_FALSE(MeetingRecovery::hasRecoverableAudio(session));
  writeBytes(session + QStringLiteral("/mix.caf"), QByteArray(32001, 'a'));
  EXPECT_TRUE(MeetingRecovery::hasRecoverableAudio(session));
}

TEST_F(MeetingRecoveryStore, LoadsTheTracksThatExist) {
  const QString session = makeSession(QStringLiteral("100"));
  writeTrack(session + QStringLiteral("/mic.caf"), test::ramp(50));
  EXPECT_FALSE(MeetingRecovery::loadAudio(session)) << "no mix: nothing, even with a microphone track";
  CafWriter::create(session + QStringLiteral("/mix.caf"));
  EXPECT_FALSE(MeetingRecovery::loadAudio(session)) << "an empty mix counts as missing";

  writeTrack(session + QStringLiteral("/mix.caf"), test::ramp(100));
  auto audio = MeetingRecovery::loadAudio(session);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->mix.size(), 100u);
  EXPECT_EQ(audio->mic.size(), 50u);
  EXPECT_FALSE(audio->system);

  QFile::remove(session + QStringLiteral("/mic.caf"));
  writeTrack(session + QStringLiteral("/sys.caf"), test::ramp(70));
  audio = MeetingRecovery::loadAudio(session);
  ASSERT_TRUE(audio);
  EXPECT_TRUE(audio->mic.empty());
  ASSERT_TRUE(audio->system);
  EXPECT_EQ(audio->system->size(), 70u);
}

TEST_F(MeetingRecoveryStore, RemovesOnlyFoldersInsideTheRecoveryFolder) {
  const QString session = makeSession(QStringLiteral("100"));
  writeBytes(session + QStringLiteral("/meta.json"), "{}");
  const QString sibling = QFileInfo(recovery()).path() + QStringLiteral("/recovery2");
  QDir().mkpath(sibling + QStringLiteral("/100"));
  const QString outside = test::makeTempFolder(QStringLiteral("outside"));
  writeBytes(outside + QStringLiteral("/keep.txt"), "keep");
  QFile::link(outside, recovery() + QStringLiteral("/200"));

  MeetingRecovery::removeRecovered(recovery());
  MeetingRecovery::removeRecovered(recovery() + QStringLiteral("/."));
  MeetingRecovery::removeRecovered(sibling + QStringLiteral("/100"));
  MeetingRecovery::removeRecovered(recovery() + QStringLiteral("/200"));
  MeetingRecovery::removeRecovered(recovery() + QStringLiteral("/100/../../recovery2/100"));
  EXPECT_TRUE(QFileInfo::exists(session + QStringLiteral("/meta.json")));
  EXPECT_TRUE(QFileInfo::exists(sibling + QStringLiteral("/100")));
  EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));

  MeetingRecovery::removeRecovered(session);
  EXPECT_FALSE(QFileInfo::exists(session));
}

TEST_F(MeetingRecoveryStore, ARemovalWithoutARecoveryFolderDoesNothing) {
  MeetingRecovery::removeRecovered(recovery() + QStringLiteral("/100"));
  EXPECT_FALSE(QFileInfo::exists(recovery()));
  EXPECT_TRUE(MeetingRecovery::referencedImagePaths().isEmpty());
}

TEST_F(MeetingRecoveryStore, CollectsImagePathsOfReadableSessions) {
  const QString image = dataFolder() + QStringLiteral("/screens/s1/frame.png");
  RecoveryMeta first = meta();
  first.notes = {{1, QStringLiteral("text only"), std::nullopt}, {2, std::nullopt, image}};
  RecoveryMeta second = meta();
  second.source = QStringLiteral("import");
  second.notes = {{3, std::nullopt, image}, {4, std::nullopt, dataFolder() + QStringLiteral("/recordings/p-img1.png")}};
  writeMeta(makeSession(QStringLiteral("100")), first);
  writeMeta(makeSession(QStringLiteral("200")), second);
  writeBytes(makeSession(QStringLiteral("300")) + QStringLiteral("/meta.json"), "{broken");

  EXPECT_EQ(MeetingRecovery::referencedImagePaths(),
            (QSet<QString>{image, dataFolder() + QStringLiteral("/recordings/p-img1.png")}));
}

TEST_F(MeetingRecoveryStore, PathsReadBackFromMetadataCannotLeadElsewhere) {
  RecoveryMeta hostile = meta();
  hostile.audioId = QStringLiteral("../../../etc/passwd");
  hostile.notes = {{1, std::nullopt, QStringLiteral("/etc/shadow")},
                   {2, std::nullopt, dataFolder() + QStringLiteral("/screens/../../../outside.png")},
                   {3, std::nullopt, dataFolder() + QStringLiteral("/screens/s/ok.png")}};
  const QString session = makeSession(QStringLiteral("100"));
  writeMeta(session, hostile);

  const auto read = MeetingRecovery::readMeta(session);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->audioId);
  EXPECT_FALSE(read->notes[0].imagePath);
  EXPECT_FALSE(read->notes[1].imagePath);
  EXPECT_EQ(read->notes[2].imagePath, dataFolder() + QStringLiteral("/screens/s/ok.png"));
  EXPECT_EQ(MeetingRecovery::referencedImagePaths(), (QSet<QString>{dataFolder() + QStringLiteral("/screens/s/ok.png")}));
}

}  // namespace
}  // namespace brevio
