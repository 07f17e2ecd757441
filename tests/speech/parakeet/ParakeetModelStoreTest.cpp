#include "ParakeetFixture.h"

#include "speech/parakeet/ParakeetErrors.h"
#include "speech/parakeet/ParakeetModelDownload.h"

using namespace brevio;
using namespace brevio::test;

namespace {

class ParakeetStore : public ParakeetFixture {
 protected:
  QString verifyError(const QString& folder) {
    try {
      ParakeetModelStore::verify(folder, ParakeetModelStore::pins());
    } catch (const ParakeetUnavailable& error) {
      return error.reason();
    }
    return {};
  }
};

TEST_F(ParakeetStore, PinsThePublishedArchiveByRevisionSizeAndDigest) {
  const ParakeetModelStore::Pins published = ParakeetModelStore::builtInPins();
  EXPECT_EQ(published.revision, QStringLiteral("541d1f99c6b0c3cd0b11a95167540bb8edefd82b"));
  ASSERT_EQ(published.files.size(), 1);
  EXPECT_EQ(published.files.value(kArchiveName),
            (ParakeetModelStore::Pin{2509332480, {ParakeetModelStore::Digest::Kind::sha256,
                                                  QStringLiteral("3cbdc85877e668ca7b82d0d56770eb1fac76691f55d6b97545e8d61ca588d10d")}}));
  ParakeetModelStore::setPinsForTesting(published);
  UserDefaults::standard().set(QStringLiteral("modelHubBaseURL"), QStringLiteral("https://hub.example"));
  EXPECT_EQ(ParakeetModelDownload::fileURL(kArchiveName).toString(),
            QStringLiteral("https://hub.example/nvidia/parakeet-tdt-0.6b-v3/resolve/"
                           "541d1f99c6b0c3cd0b11a95167540bb8edefd82b/parakeet-tdt-0.6b-v3.nemo"));
  UserDefaults::standard().remove(QStringLiteral("modelHubBaseURL"));
  EXPECT_EQ(ParakeetModelStore::modelFile(QStringLiteral("/models/p")), QStringLiteral("/models/p/") + kArchiveName);
}

TEST(ParakeetPinsFile, ReadsTheRevisionAndOneLineAFile) {
  const QByteArray digest(64, 'a');
  const auto parsed = ParakeetModelStore::parsePins("abc123\ntiny.nemo 512 " + digest + "\nsub/extra.txt 0 " + digest + "\n\n");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->revision, QStringLiteral("abc123"));
  EXPECT_EQ(parsed->files.size(), 2);
  EXPECT_EQ(parsed->files.value(QStringLiteral("tiny.nemo")).size, 512);
  EXPECT_EQ(parsed->files.value(QStringLiteral("sub/extra.txt")).digest.hex, QString::fromLatin1(digest));
}

TEST(ParakeetPinsFile, MalformedFilesPinNothingAndSayWhy) {
  const QByteArray digest(64, 'a');
  const struct {
    QByteArray text;
    const char* problem;
  } cases[] = {
      {"", "it is empty"},
      {"abc123\n", "it names no file"},
      {"has space\ntiny.nemo 1 " + digest, "line 1 is not a revision"},
      {"r\ntiny.nemo 1", "line 2 is not \"path size sha256\""},
      {"r\ntiny.nemo many " + digest, "line 2 has no size in bytes"},
      {"r\ntiny.nemo -1 " + digest, "line 2 has no size in bytes"},
      {"r\ntiny.nemo 1 " + QByteArray(64, 'G'), "line 2 has no SHA-256 digest"},
      {"r\ntiny.nemo 1 " + QByteArray(40, 'a'), "line 2 has no SHA-256 digest"},
      {"r\n../tiny.nemo 1 " + digest, "line 2 names a path outside the model folder"},
      {"r\n/etc/tiny.nemo 1 " + digest, "line 2 names a path outside the model folder"},
      {"r\na//b 1 " + digest, "line 2 names a path outside the model folder"},
      {"r\n.hidden 1 " + digest, "line 2 names a path outside the model folder"},
      {"r\nx 1 " + digest + "\nx 2 " + digest, "line 3 names a file twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    QString problem;
    EXPECT_FALSE(ParakeetModelStore::parsePins(c.text, &problem));
    EXPECT_EQ(problem, QString::fromUtf8(c.problem));
  }
}

// Run in a child whose environment names the pins file: the first use reads it.
TEST(ParakeetPinsChild, DISABLED_ThePinsInForce) {
  const QString expected = qEnvironmentVariable("EXPECTED_REVISION");
  EXPECT_EQ(ParakeetModelStore::pinnedRevision(), expected);
  EXPECT_EQ(ParakeetModelStore::pins().isEmpty(), expected.isEmpty());
  if (!expected.isEmpty()) {
    EXPECT_EQ(ParakeetModelStore::pins().keys(), QStringList{qEnvironmentVariable("EXPECTED_FILE")});
  }
  EXPECT_FALSE(ParakeetModelStore::isInstalled());
}

TEST(ParakeetPinsFile, IsReadAtLaunchAndAFaultyOneInstallsNothing) {
  const QString folder = makeTempFolder(QStringLiteral("pins"));
  const QString good = QDir(folder).filePath(QStringLiteral("good"));
  const QString bad = QDir(folder).filePath(QStringLiteral("bad"));
  writeBytes(good, "0badc0de\ntiny.nemo 10 " + QByteArray(64, 'b') + "\n");
  writeBytes(bad, "0badc0de\ntiny.nemo ten " + QByteArray(64, 'b') + "\n");
  const struct {
    QString pins;
    QString revision;
    QString file;
  } cases[] = {
      {QString(), QStringLiteral("541d1f99c6b0c3cd0b11a95167540bb8edefd82b"), kArchiveName},
      {good, QStringLiteral("0badc0de"), QStringLiteral("tiny.nemo")},
      {bad, QString(), QString()},
      {QDir(folder).filePath(QStringLiteral("missing")), QString(), QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pins.toStdString());
    QStringList environment{QStringLiteral("EXPECTED_REVISION=") + c.revision, QStringLiteral("EXPECTED_FILE=") + c.file};
    if (!c.pins.isEmpty()) environment << QStringLiteral("BREVIO_PARAKEET_PINS=") + c.pins;
    const ChildRun run = runTestInChild(QStringLiteral("ParakeetPinsChild.DISABLED_ThePinsInForce"), environment);
    EXPECT_TRUE(run.passed) << run.output.toStdString();
    if (c.pins == bad) {
      EXPECT_TRUE(run.output.contains(QStringLiteral("can't be used (line 2 has no size in bytes)")))
          << run.output.toStdString();
    }
  }
}

TEST_F(ParakeetStore, DigestsMatchGitAndSha256) {
  const QString folder = makeTempFolder();
  writeBytes(QDir(folder).filePath(QStringLiteral("empty")), {});
  writeBytes(QDir(folder).filePath(QStringLiteral("abc")), "abc");
  using K = ParakeetModelStore::Digest::Kind;
  // The Git object ids of an empty file and of "abc", and the SHA-256 of "abc".
  EXPECT_EQ(ParakeetModelStore::digest(QDir(folder).filePath(QStringLiteral("empty")), K::gitBlobSHA1).hex,
            QStringLiteral("e69de29bb2d1d6434b8b29ae775ad8c2e48c5391"));
  EXPECT_EQ(ParakeetModelStore::digest(QDir(folder).filePath(QStringLiteral("abc")), K::gitBlobSHA1).hex,
            QStringLiteral("f2ba8f84ab5c1bce84a7b441cb1959cfc7093b7f"));
  EXPECT_EQ(ParakeetModelStore::digest(QDir(folder).filePath(QStringLiteral("abc")), K::sha256).hex,
            QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  EXPECT_THROW(ParakeetModelStore::digest(QDir(folder).filePath(QStringLiteral("missing")), K::sha256),
               std::runtime_error);
}

TEST_F(ParakeetStore, VerificationAcceptsExactlyThePinnedRelease) {
  const QString folder = makeTempFolder();
  writeRelease(folder, files);
  writeBytes(QDir(folder).filePath(QStringLiteral(".DS_Store")), "hidden");
  EXPECT_EQ(verifyError(folder), QString());
}

TEST_F(ParakeetStore, VerificationNamesWhatIsWrong) {
  const QString exact = QStringLiteral("the Parakeet model folder does not hold exactly the pinned files");
  const QString& archive = kArchiveName;
  struct Case {
    const char* name;
    std::function<void(const QString&)> damage;
    QString expected;
  };
  const QVector<Case> cases{
      {"extra file", [](const QString& f) { writeBytes(QDir(f).filePath(QStringLiteral("x.part")), "1"); }, exact},
      {"missing file", [&](const QString& f) { QFile::remove(QDir(f).filePath(archive)); }, exact},
      {"symbolic link",
       [&](const QString& f) {
         const QString path = QDir(f).filePath(archive);
         QFile::rename(path, path + QStringLiteral("-real"));
         QFile::link(kArchiveName + QStringLiteral("-real"), path);
         QFile::rename(path + QStringLiteral("-real"), QDir(f).filePath(QStringLiteral(".real")));
       },
       exact},
      {"truncated",
       [&](const QString& f) { writeBytes(QDir(f).filePath(archive), files.value(archive).left(3)); },
       QStringLiteral("the Parakeet model file parakeet-tdt-0.6b-v3.nemo was cut short: it holds 3 of its %1 bytes. "
                      "Install Parakeet again in Settings")
           .arg(files.value(archive).size())},
      {"one byte changed",
       [&](const QString& f) {
         QByteArray bytes = files.value(archive);
         bytes[0] = 'P';
         writeBytes(QDir(f).filePath(archive), bytes);
       },
       QStringLiteral("the Parakeet model file parakeet-tdt-0.6b-v3.nemo does not match the pinned release")},
  };
  for (const Case& c : cases) {
    const QString folder = makeTempFolder();
    writeRelease(folder, files);
    c.damage(folder);
    EXPECT_EQ(verifyError(folder), c.expected) << c.name;
  }
}

TEST_F(ParakeetStore, InstalledNeedsTheExactMarkerAndThePinnedSizesOnly) {
  EXPECT_FALSE(ParakeetModelStore::isInstalled());
  installDownloaded();
  EXPECT_TRUE(ParakeetModelStore::isInstalled());

  // Same size, one byte changed: the cheap check still passes, verification does not.
  QByteArray bytes = files.value(kArchiveName);
  bytes[1] = '#';
  writeBytes(QDir(ParakeetModelStore::downloadedFolder()).filePath(kArchiveName), bytes);
  EXPECT_TRUE(ParakeetModelStore::isInstalled());

  writeBytes(ParakeetModelStore::markerPath(), QByteArray(kTestRevision) + '\n');
  EXPECT_FALSE(ParakeetModelStore::isInstalled());
  writeBytes(ParakeetModelStore::markerPath(), "0000000000000000000000000000000000000000");
  EXPECT_FALSE(ParakeetModelStore::isInstalled());
}

TEST_F(ParakeetStore, MarkerHoldsJustTheRevision) {
  ParakeetModelStore::writeMarker();
  QFile marker(ParakeetModelStore::markerPath());
  ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
  EXPECT_EQ(marker.readAll(), QByteArray(kTestRevision));
  marker.close();
  ParakeetModelStore::removeMarker();
  EXPECT_FALSE(QFileInfo::exists(ParakeetModelStore::markerPath()));
  ParakeetModelStore::removeMarker();  // a missing marker is no error
}

TEST_F(ParakeetStore, ShippedCopyComesFirstUntilRejected) {
  const QString shipped = makeTempFolder(QStringLiteral("shipped"));
  writeRelease(shipped, files);
  ParakeetModelStore::setAppBundleFolderForTesting(shipped);
  EXPECT_TRUE(ParakeetModelStore::isInstalled());
  // A downloaded copy with the pinned sizes is a candidate even without a marker.
  writeRelease(ParakeetModelStore::downloadedFolder(), files);
  auto candidates = ParakeetModelStore::candidates();
  ASSERT_EQ(candidates.size(), 2);
  EXPECT_TRUE(candidates[0].fromAppBundle);
  EXPECT_EQ(candidates[0].folder, shipped);
  EXPECT_FALSE(candidates[1].fromAppBundle);

  ParakeetModelStore::setBundleRejected(true);
  EXPECT_FALSE(ParakeetModelStore::isInstalled());
  candidates = ParakeetModelStore::candidates();
  ASSERT_EQ(candidates.size(), 1);
  EXPECT_FALSE(candidates[0].fromAppBundle);
}

TEST_F(ParakeetStore, DownloadedDuplicateGoesWithItsMarker) {
  LogCapture log;
  installDownloaded();
  ParakeetModelStore::removeDownloadedDuplicate();
  EXPECT_FALSE(QFileInfo::exists(ParakeetModelStore::downloadedFolder()));
  EXPECT_FALSE(QFileInfo::exists(ParakeetModelStore::markerPath()));
  EXPECT_TRUE(log.contains(QStringLiteral("deleted the downloaded duplicate")));
}

}  // namespace
