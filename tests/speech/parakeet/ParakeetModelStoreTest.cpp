#include "ParakeetFixture.h"

#include "speech/parakeet/ParakeetErrors.h"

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

TEST_F(ParakeetStore, PinsTheTwentyTwoReleaseFilesWithTheirDigestKinds) {
  const auto pinned = ParakeetModelStore::pinnedFiles();
  ASSERT_EQ(pinned.size(), 22);
  int gitBlobs = 0;
  for (const auto& [path, kind] : pinned) {
    if (kind == ParakeetModelStore::Digest::Kind::gitBlobSHA1) ++gitBlobs;
    EXPECT_EQ(kind == ParakeetModelStore::Digest::Kind::gitBlobSHA1,
              path.endsWith(QStringLiteral(".json")) || path.endsWith(QStringLiteral(".mil")))
        << path.toStdString();
  }
  EXPECT_EQ(gitBlobs, 10);
  EXPECT_FALSE(pinned.contains({QStringLiteral("Encoder_v2.mlmodelc/metadata.json"),
                               ParakeetModelStore::Digest::Kind::gitBlobSHA1}));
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
  const QString vocab = QStringLiteral("parakeet_vocab.json");
  struct Case {
    const char* name;
    std::function<void(const QString&)> damage;
    QString expected;
  };
  const QVector<Case> cases{
      {"extra file", [](const QString& f) { writeBytes(QDir(f).filePath(QStringLiteral("x.part")), "1"); }, exact},
      {"missing file", [&](const QString& f) { QFile::remove(QDir(f).filePath(vocab)); }, exact},
      {"symbolic link",
       [&](const QString& f) {
         const QString path = QDir(f).filePath(vocab);
         QFile::rename(path, path + QStringLiteral("-real"));
         QFile::link(QStringLiteral("parakeet_vocab.json-real"), path);
         QFile::rename(path + QStringLiteral("-real"), QDir(f).filePath(QStringLiteral(".real")));
       },
       exact},
      {"truncated",
       [&](const QString& f) { writeBytes(QDir(f).filePath(vocab), files.value(vocab).left(3)); },
       QStringLiteral("the Parakeet model file parakeet_vocab.json does not match the pinned release")},
      {"one byte changed",
       [&](const QString& f) {
         QByteArray bytes = files.value(vocab);
         bytes[0] = 'P';
         writeBytes(QDir(f).filePath(vocab), bytes);
       },
       QStringLiteral("the Parakeet model file parakeet_vocab.json does not match the pinned release")},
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
  QByteArray bytes = files.value(QStringLiteral("config.json"));
  bytes[1] = '#';
  writeBytes(QDir(ParakeetModelStore::downloadedFolder()).filePath(QStringLiteral("config.json")), bytes);
  EXPECT_TRUE(ParakeetModelStore::isInstalled());

  writeBytes(ParakeetModelStore::markerPath(), QByteArray(ParakeetModelStore::kPinnedRevision) + '\n');
  EXPECT_FALSE(ParakeetModelStore::isInstalled());
  writeBytes(ParakeetModelStore::markerPath(), "0000000000000000000000000000000000000000");
  EXPECT_FALSE(ParakeetModelStore::isInstalled());
}

TEST_F(ParakeetStore, MarkerHoldsJustTheRevision) {
  ParakeetModelStore::writeMarker();
  QFile marker(ParakeetModelStore::markerPath());
  ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
  EXPECT_EQ(marker.readAll(), QByteArray("7dd20fe6b1797d35f5e3307e8b1732d9a178edfe"));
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
