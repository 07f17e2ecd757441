#include "ParakeetFixture.h"

#include "platform/parakeet/TinyParakeetModel.h"
#include "platform/speech/parakeet/NativeParakeetBackend.h"
#include "speech/parakeet/ParakeetModel.h"
#include "speech/parakeet/ParakeetModelDownload.h"
#include "speech/parakeet/ParakeetRecognizer.h"
#include "speech/whisper/LoopbackFileServer.h"
#include "speech/whisper/ModelDownloader.h"
#include "speech/whisper/WhisperModelFiles.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

using namespace brevio;
using namespace brevio::test;

namespace {

using State = ParakeetModel::State;

// The install state over a recognizer and the model store of the test's
// data folder, downloading from a loopback model hub.
class ParakeetInstall : public ParakeetFixture {
 protected:
  void SetUp() override {
    ParakeetFixture::SetUp();
    for (auto it = files.cbegin(); it != files.cend(); ++it) server.setFile(hubPath(it.key()), it.value());
    UserDefaults::standard().set(QStringLiteral("modelHubBaseURL"), server.baseUrl());
    ParakeetModel::setEngineSwapHook([this] { ++swaps; });
  }
  void TearDown() override {
    model.reset();
    ParakeetModel::setEngineSwapHook({});
    UserDefaults::standard().remove(QStringLiteral("modelHubBaseURL"));
    ParakeetFixture::TearDown();
  }

  static QString listingPath() {
    return QStringLiteral("/api/models/nvidia/parakeet-tdt-0.6b-v3/tree/") + QString::fromLatin1(kTestRevision);
  }

  static QString hubPath(const QString& file) {
    return QStringLiteral("/nvidia/parakeet-tdt-0.6b-v3/resolve/") + QString::fromLatin1(kTestRevision) + u'/' + file;
  }

  void makeModel(bool runtime = true) {
    model = std::make_unique<ParakeetModel>(
        &ParakeetModelStore::isInstalled,
        [this]() -> QCoro::Task<void> {
          ++warmLoads;
          try {
            co_await recognizer.loadedDecoder(true);
          } catch (...) {
          }
        },
        [this](std::function<void(double)> progress) {
          return ParakeetModel::install(model.get(), &recognizer, std::move(progress));
        },
        [runtime] { return runtime; });
    QObject::connect(model.get(), &ParakeetModel::stateChanged, model.get(), [this] { seen << model->status(); });
  }

    // Waits on the real event loop (the network); the virtual clock moves
  // only by `clockStep` per turn, so a transfer never looks stalled unless
  // the test means it to.
  bool waitFor(const std::function<bool()>& done, int seconds = 20, Milliseconds clockStep = Milliseconds(0)) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < seconds * 1000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (clockStep.count() > 0) clock->advance(clockStep);
    }
    return done();
  }

  LoopbackFileServer server;
  ParakeetRecognizer recognizer{&ParakeetRecognizer::loadFromStore, &ParakeetModelStore::isInstalled};
  std::unique_ptr<ParakeetModel> model;
  QVector<ParakeetModel::Status> seen;
  int swaps = 0;
  int warmLoads = 0;
};

TEST_F(ParakeetInstall, WithoutARuntimeItIsUnavailableAndFetchesNothing) {
  makeModel(false);
  EXPECT_EQ(model->state(), State::Unavailable);
  setParakeetBackend(nullptr);
  model->refresh();
  EXPECT_EQ(model->state(), State::Unavailable);
  EXPECT_EQ(model->status().message,
            QStringLiteral("Parakeet has no speech runtime on this system, so meetings and dictation use Whisper."));
  EXPECT_FALSE(model->isInstalling());
  pump();
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_FALSE(ParakeetModel::parakeetReady());
}

TEST_F(ParakeetInstall, DownloadsVerifiesLoadsAndMarks) {
  LogCapture log;
  makeModel();
  EXPECT_EQ(model->state(), State::NotInstalled);
  model->refresh();
  EXPECT_EQ(model->status(), (ParakeetModel::Status{State::Downloading, 0, {}}));
  model->refresh();  // one install at a time
  ASSERT_TRUE(waitFor([this] { return !model->isInstalling(); }));
  EXPECT_EQ(model->state(), State::Installed) << model->status().message.toStdString();
  EXPECT_TRUE(model->warm());
  EXPECT_TRUE(ParakeetModel::parakeetReady());
  EXPECT_TRUE(ParakeetModelStore::isInstalled());
  // The hub is asked what it publishes at the revision; this one does not
  // say, and the pinned file's own answer tells.
  EXPECT_EQ(server.requests(), (QStringList{listingPath(), hubPath(kArchiveName)}));
  EXPECT_FALSE(QFileInfo::exists(ParakeetModelStore::downloadedFolder() + QStringLiteral(".download")));
  ASSERT_GE(seen.size(), 3);
  EXPECT_EQ(seen.last().state, State::Installed);
  EXPECT_EQ(seen[seen.size() - 2].state, State::Verifying);
  EXPECT_GT(swaps, 0);
  EXPECT_TRUE(log.contains(QStringLiteral("dictation: parakeet installed at <private>")));
}

TEST_F(ParakeetInstall, PinnedFilesAlreadyThereSkipTheDownload) {
  writeRelease(ParakeetModelStore::downloadedFolder(), files);
  makeModel();
  model->refresh();
  ASSERT_TRUE(waitFor([this] { return !model->isInstalling(); }));
  EXPECT_EQ(model->state(), State::Installed);
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_TRUE(ParakeetModelStore::isInstalled());
}

TEST_F(ParakeetInstall, BadDownloadsFailWithAReasonAndLeaveNothingInstalled) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QString expected;
    bool notOffered = false;  // the hub said it has no such model: nothing asks it again by itself
  };
  const QString& archive = kArchiveName;
  const QVector<Case> cases{
      {"wrong hash",
       [&] {
         QByteArray bytes = files.value(archive);
         bytes[2] = '?';
         server.setFile(hubPath(archive), bytes);
       },
       QStringLiteral("Dictation isn't available on this computer: the Parakeet model file "
                      "parakeet-tdt-0.6b-v3.nemo does not match the pinned release")},
      {"truncated", [&] { server.setMode(LoopbackFileServer::Mode::cutOff); },
       QStringLiteral("The speech model download was cut short. Check your connection and try again.")},
      {"error page", [&] { server.setMode(LoopbackFileServer::Mode::html); },
       QStringLiteral("The speech model download returned a web page instead of the model — you may be behind a Wi-Fi "
                      "login page.")},
      {"not on the hub", [&] { server.setMode(LoopbackFileServer::Mode::notFound); },
       QStringLiteral("The model hub at %1 does not have Parakeet: nvidia/parakeet-tdt-0.6b-v3 at revision %2 does "
                      "not hold %3.")
           .arg(QUrl(server.baseUrl()).authority(), QString::fromLatin1(kTestRevision), archive),
       true},
  };
  for (const Case& c : cases) {
    for (auto it = files.cbegin(); it != files.cend(); ++it) server.setFile(hubPath(it.key()), it.value());
    server.setMode(LoopbackFileServer::Mode::serve);
    QDir(ParakeetModelStore::downloadRoot()).removeRecursively();
    c.arrange();
    makeModel();
    model->refresh();
    ASSERT_TRUE(waitFor([this] { return !model->isInstalling(); })) << c.name;
    EXPECT_EQ(model->status(), (ParakeetModel::Status{State::Failed, 0, c.expected, c.notOffered})) << c.name;
    EXPECT_FALSE(ParakeetModelStore::isInstalled()) << c.name;
    EXPECT_FALSE(QFileInfo::exists(ParakeetModelStore::markerPath())) << c.name;
  }
}

// The git blob id the hub lists for a file kept in git.
QString gitBlobId(const QByteArray& content) {
  return QString::fromLatin1(
      QCryptographicHash::hash("blob " + QByteArray::number(content.size()) + '\0' + content, QCryptographicHash::Sha1)
          .toHex());
}

// The library layout's stand-in: its small files pinned by git blob id, its
// weights by SHA-256, as the hub lists them.
const QHash<QString, QByteArray> kLibraryFiles{
    {QStringLiteral("config.json"), QByteArray("{\"model_type\": \"parakeet_tdt\"}")},
    {QStringLiteral("processor_config.json"), QByteArray("{\"feature_extractor\": {}}")},
    {QStringLiteral("tokenizer.json"), QByteArray("{\"added_tokens\": []}")},
    {QStringLiteral("model.safetensors"), QByteArray("weights stand-in ") + QByteArray(500, 'w')}};

ParakeetModelStore::Pins libraryPins() {
  ParakeetModelStore::Pins pinned = pinsFor(kLibraryFiles);
  for (auto it = pinned.files.begin(); it != pinned.files.end(); ++it)
    if (it.key() != QLatin1String("model.safetensors"))
      it->digest = {ParakeetModelStore::Digest::Kind::gitBlobSHA1, gitBlobId(kLibraryFiles.value(it.key()))};
  return pinned;
}

// The hub's answer to /api/models/<repository>/tree/<revision> for `files`:
// the weights as an LFS object, the rest kept in git.
QByteArray listingOf(const QHash<QString, QByteArray>& files, const std::function<void(QJsonObject&)>& change = {}) {
  QJsonArray entries;
  for (auto it = files.cbegin(); it != files.cend(); ++it) {
    QJsonObject entry{{QStringLiteral("type"), QStringLiteral("file")},
                      {QStringLiteral("path"), it.key()},
                      {QStringLiteral("size"), double(it.value().size())},
                      {QStringLiteral("oid"), gitBlobId(it.value())}};
    if (it.key().endsWith(QLatin1String(".safetensors")) || it.key().endsWith(QLatin1String(".nemo")))
      entry.insert(QStringLiteral("lfs"),
                   QJsonObject{{QStringLiteral("oid"), QString::fromLatin1(QCryptographicHash::hash(
                                                                               it.value(), QCryptographicHash::Sha256)
                                                                               .toHex())},
                               {QStringLiteral("size"), double(it.value().size())},
                               {QStringLiteral("pointerSize"), 135}});
    if (change) change(entry);
    entries.append(entry);
  }
  entries.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("file")},
                             {QStringLiteral("path"), QStringLiteral("README.md")},
                             {QStringLiteral("size"), 42},
                             {QStringLiteral("oid"), QStringLiteral("50c4a1414566a843f671af136996f343309910dc")}});
  return QJsonDocument(entries).toJson();
}

// Both layouts pinned, the archive preferred, as the build pins them.
class ParakeetInstallFromListing : public ParakeetInstall {
 protected:
  void SetUp() override {
    ParakeetInstall::SetUp();
    ParakeetModelStore::setLayoutsForTesting({pinsFor(files), libraryPins()});
    for (auto it = kLibraryFiles.cbegin(); it != kLibraryFiles.cend(); ++it) server.setFile(hubPath(it.key()), it.value());
  }
};

TEST_F(ParakeetInstallFromListing, TakesTheLayoutTheHubListsEachFileChecked) {
  struct Case {
    const char* name;
    QHash<QString, QByteArray> listed;
    QStringList fetched;
  };
  QStringList library = kLibraryFiles.keys();
  std::sort(library.begin(), library.end());
  const QVector<Case> cases{{"the archive where listed", files, {kArchiveName}},
                            {"the library layout where the archive is not", kLibraryFiles, library}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(ParakeetModelStore::downloadRoot()).removeRecursively();
    server.setFile(listingPath(), listingOf(c.listed));
    server.clearRequests();
    makeModel();
    model->refresh();
    ASSERT_TRUE(waitFor([this] { return !model->isInstalling(); }));
    EXPECT_EQ(model->state(), State::Installed) << model->status().message.toStdString();
    EXPECT_TRUE(ParakeetModelStore::isInstalled());
    QStringList expected{listingPath()};
    for (const QString& file : c.fetched) expected << hubPath(file);
    EXPECT_EQ(server.requests(), expected);
    EXPECT_EQ(ParakeetModelStore::pinsOf(ParakeetModelStore::downloadedFolder()).keys().size(), c.fetched.size());
  }
}

TEST_F(ParakeetInstallFromListing, AListingThatDiffersFromThePinsIsRefusedNamingTheFile) {
  struct Case {
    const char* name;
    QByteArray listing;
    QString says;
  };
  const QString hub = QUrl(server.baseUrl()).authority();
  const QString at = QStringLiteral("nvidia/parakeet-tdt-0.6b-v3 at revision ") + QString::fromLatin1(kTestRevision);
  const QVector<Case> cases{
      {"weights of another size",
       listingOf(kLibraryFiles,
                 [](QJsonObject& entry) {
                   if (entry.value(QStringLiteral("path")) != QStringLiteral("model.safetensors")) return;
                   QJsonObject lfs = entry.value(QStringLiteral("lfs")).toObject();
                   lfs.insert(QStringLiteral("size"), 999999);
                   entry.insert(QStringLiteral("lfs"), lfs);
                 }),
       QStringLiteral("The model hub at %1 publishes another model.safetensors than the one this app accepts for "
                      "Parakeet (%2), so it was not downloaded.")
           .arg(hub, at)},
      {"a tokenizer of another digest",
       listingOf(kLibraryFiles,
                 [](QJsonObject& entry) {
                   if (entry.value(QStringLiteral("path")) == QStringLiteral("tokenizer.json"))
                     entry.insert(QStringLiteral("oid"), QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
                 }),
       QStringLiteral("The model hub at %1 publishes another tokenizer.json than the one this app accepts for "
                      "Parakeet (%2), so it was not downloaded.")
           .arg(hub, at)},
      {"listed but not sent", listingOf(kLibraryFiles),
       QStringLiteral("The model hub at %1 lists Parakeet's files (%2) but does not send them (HTTP 404).").arg(hub, at)},
      {"neither layout whole",
       listingOf({{QStringLiteral("config.json"), kLibraryFiles.value(QStringLiteral("config.json"))}}),
       QStringLiteral("The model hub at %1 does not have Parakeet: %2 holds neither %3 nor config.json, "
                      "model.safetensors, processor_config.json and tokenizer.json.")
           .arg(hub, at, kArchiveName)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(ParakeetModelStore::downloadRoot()).removeRecursively();
    // From this case on, the hub sends none of the repository's files.
    const bool sends = std::string_view(c.name) != "listed but not sent";
    if (!sends) server.refuseBelow(QStringLiteral("/nvidia/"), 404);
    server.setFile(listingPath(), c.listing);
    server.clearRequests();
    makeModel();
    model->refresh();
    ASSERT_TRUE(waitFor([this] { return !model->isInstalling(); }));
    EXPECT_EQ(model->status(), (ParakeetModel::Status{State::Failed, 0, c.says, true}));
    // Nothing is fetched from a hub whose listing already says no.
    if (sends) {
      EXPECT_EQ(server.requests(), QStringList{listingPath()});
    }
    EXPECT_FALSE(ParakeetModelStore::isInstalled());
  }
}

// Also on a hub whose answers name no version: the pins name it.
TEST_F(ParakeetInstall, ACutDownloadResumesWhereItBrokeOff) {
  for (const bool validators : {true, false}) {
    SCOPED_TRACE(validators ? "the hub gives validators" : "the hub gives none");
    QDir(ParakeetModelStore::downloadRoot()).removeRecursively();
    if (!validators) server.answerWithoutValidators();
    const qsizetype rangesBefore = server.rangeRequests().size();
    server.setMode(LoopbackFileServer::Mode::cutOff);
    makeModel();
    model->refresh();
    ASSERT_TRUE(waitFor([this] { return !model->isInstalling(); }));
    ASSERT_EQ(model->state(), State::Failed);
    const QString part = QDir(ParakeetModelStore::downloadedFolder() + QStringLiteral(".download"))
                             .filePath(kArchiveName + QStringLiteral(".part"));
    const qint64 half = files.value(kArchiveName).size() / 2;
    EXPECT_EQ(QFileInfo(part).size(), half);

    server.setMode(LoopbackFileServer::Mode::serve);
    model->refresh();
    ASSERT_TRUE(waitFor([this] { return !model->isInstalling(); }));
    EXPECT_EQ(model->state(), State::Installed) << model->status().message.toStdString();
    EXPECT_EQ(server.rangeRequests().mid(rangesBefore),
              QStringList{hubPath(kArchiveName) + u'@' + QString::number(half)});
    QFile installed(ParakeetModelStore::modelFile(ParakeetModelStore::downloadedFolder()));
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), files.value(kArchiveName));
  }
}

TEST_F(ParakeetInstall, ADamagedDownloadIsDeletedAndFetchedWholeNextTime) {
  QByteArray damaged = files.value(kArchiveName);
  damaged[5] = '#';
  server.setFile(hubPath(kArchiveName), damaged);
  makeModel();
  model->refresh();
  ASSERT_TRUE(waitFor([this] { return !model->isInstalling(); }));
  ASSERT_EQ(model->state(), State::Failed);
  EXPECT_FALSE(QFileInfo::exists(ParakeetModelStore::downloadedFolder() + QStringLiteral(".download")));
  EXPECT_FALSE(QFileInfo::exists(ParakeetModelStore::downloadedFolder()));

  server.setFile(hubPath(kArchiveName), files.value(kArchiveName));
  model->refresh();
  ASSERT_TRUE(waitFor([this] { return !model->isInstalling(); }));
  EXPECT_EQ(model->state(), State::Installed) << model->status().message.toStdString();
  EXPECT_TRUE(server.rangeRequests().isEmpty());
}

TEST_F(ParakeetInstall, WithoutReadablePinsNothingIsFetched) {
  ParakeetModelStore::setPinsForTesting({});
  makeModel();
  model->refresh();
  ASSERT_TRUE(waitFor([this] { return !model->isInstalling(); }));
  EXPECT_EQ(model->state(), State::Failed);
  EXPECT_TRUE(model->status().message.contains(QStringLiteral("could not be read"))) << model->status().message.toStdString();
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_FALSE(ParakeetModelStore::isInstalled());
}

TEST_F(ParakeetInstall, StalledServerIsGivenUpAfterAMinute) {
  server.setMode(LoopbackFileServer::Mode::stall);
  makeModel();
  model->refresh();
  ASSERT_TRUE(waitFor([this] { return !model->isInstalling(); }, 30, Milliseconds(200)));
  EXPECT_EQ(model->status(), (ParakeetModel::Status{State::Failed, 0,
                                                    QString::fromLatin1(kModelDownloadStopped)}));
  EXPECT_FALSE(QFileInfo::exists(ParakeetModelStore::downloadedFolder() + QStringLiteral(".download")));
}

TEST_F(ParakeetInstall, OnlyHttpsOrLoopbackIsFetchedFrom) {
  EXPECT_TRUE(modelHubAllows(QUrl(QStringLiteral("https://hub.example/x"))));
  EXPECT_TRUE(modelHubAllows(QUrl(QStringLiteral("http://127.0.0.1:8080/x"))));
  EXPECT_TRUE(modelHubAllows(QUrl(QStringLiteral("http://[::1]:8080/x"))));
  EXPECT_FALSE(modelHubAllows(QUrl(QStringLiteral("http://hub.example/x"))));
  EXPECT_FALSE(modelHubAllows(QUrl(QStringLiteral("ftp://127.0.0.1/x"))));
  UserDefaults::standard().set(QStringLiteral("modelHubBaseURL"), QStringLiteral("http://hub.example"));
  makeModel();
  model->refresh();
  ASSERT_TRUE(waitFor([this] { return !model->isInstalling(); }));
  EXPECT_EQ(model->status().message,
            QStringLiteral("The model hub address in the settings file must start with https://. Correct it there, then "
                           "try again."));
}

TEST_F(ParakeetInstall, ProgressMovesToVerifyingAtTheEndAndLateReportsAreIgnored) {
  makeModel();
  model->refresh();
  model->installProgress(0.999);
  EXPECT_EQ(model->status(), (ParakeetModel::Status{State::Downloading, 0.999, {}}));
  model->installProgress(1.0);
  EXPECT_EQ(model->state(), State::Verifying);
  model->installProgress(0.5);
  EXPECT_EQ(model->state(), State::Verifying);
  ASSERT_TRUE(waitFor([this] { return !model->isInstalling(); }));
  model->installProgress(0.2);
  EXPECT_EQ(model->state(), State::Installed);
}

TEST_F(ParakeetInstall, WarmUpOnlyWhenInstalledAndCold) {
  makeModel();
  model->warmUp();
  pump();
  EXPECT_EQ(warmLoads, 0);
  installDownloaded();
  model->refresh();  // installed: no download, a warm-up instead
  EXPECT_EQ(model->state(), State::Installed);
  EXPECT_FALSE(model->isInstalling());
  settle();
  EXPECT_EQ(warmLoads, 1);
  model->markWarm();
  model->warmUp();
  settle();
  EXPECT_EQ(warmLoads, 1);
}

TEST_F(ParakeetInstall, ColdAfterWarmUpRechecksTheFiles) {
  LogCapture log;
  installDownloaded();
  makeModel();
  backend.queueLoad(ScriptedParakeetBackend::Outcome::fail(QStringLiteral("weights unreadable")));
  QFile::remove(QDir(ParakeetModelStore::downloadedFolder()).filePath(kArchiveName));
  model->warmUp();
  settle();
  EXPECT_EQ(model->status(),
            (ParakeetModel::Status{State::Failed, 0, QStringLiteral("the model files are missing or changed.")}));
  EXPECT_TRUE(log.contains(QStringLiteral("dictation: parakeet files no longer match — back to Whisper")));
}

TEST_F(ParakeetInstall, LoadFailureDropsTheMarkerAndReinstallsARejectedShippedCopy) {
  installDownloaded();
  makeModel();
  model->markWarm();
  model->loadFailed(QStringLiteral("weights unreadable"));
  EXPECT_EQ(model->status(), (ParakeetModel::Status{State::Failed, 0, QStringLiteral("weights unreadable")}));
  EXPECT_FALSE(model->warm());
  EXPECT_FALSE(QFileInfo::exists(ParakeetModelStore::markerPath()));
  EXPECT_FALSE(model->isInstalling());

  ParakeetModelStore::setBundleRejected(true);
  seen.clear();
  model->loadFailed(QStringLiteral("shipped copy rejected"));
  ASSERT_GE(seen.size(), 2);
  EXPECT_EQ(seen[seen.size() - 2].state, State::NotInstalled);
  EXPECT_EQ(seen.last(), (ParakeetModel::Status{State::Downloading, 0, {}}));
  EXPECT_TRUE(model->isInstalling());
  ASSERT_TRUE(waitFor([this] { return !model->isInstalling(); }));
}

// The publisher's toolkit refuses a checkpoint whose config does not use
// all its weights; so does our engine, before the model counts as installed.
TEST_F(ParakeetInstall, ACheckpointWithWeightsItsConfigDoesNotUseIsRefusedAndNotInstalled) {
  const QString written = QDir(makeTempFolder(QStringLiteral("parakeet-spare"))).filePath(kArchiveName);
  parakeet::test::writeTinyParakeet(written, 1, {QStringLiteral("--edit"), QStringLiteral("n_layers=1")});
  QFile file(written);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  files = {{kArchiveName, file.readAll()}};
  ParakeetModelStore::setPinsForTesting(pinsFor(files));
  server.setFile(hubPath(kArchiveName), files.value(kArchiveName));
  parakeet::NativeParakeetBackend native;
  setParakeetBackend(&native);

  makeModel();
  model->refresh();
  ASSERT_TRUE(waitFor([this] { return !model->isInstalling(); }, 120));
  EXPECT_EQ(model->state(), State::Failed);
  EXPECT_TRUE(model->status().message.contains(
      QStringLiteral("holds tensors its config has no place for: encoder.layers.1.")))
      << model->status().message.toStdString();
  EXPECT_FALSE(ParakeetModelStore::isInstalled());
  EXPECT_FALSE(QFileInfo::exists(ParakeetModelStore::markerPath()));
}

}  // namespace
