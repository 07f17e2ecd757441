// The Speech section while the Whisper models come from a loopback hub: each
// model has its own line with its bar, its percentage and its Retry, and the
// section follows each install as it lands, without being opened again.
#include "settings/SettingsFixture.h"

#include "platform/whisper/TinyWhisperModel.h"
#include "settings/SpeechSettingsSection.h"
#include "speech/whisper/LoopbackFileServer.h"
#include "speech/whisper/ModelDownloader.h"
#include "speech/whisper/WhisperLargeDownload.h"
#include "speech/whisper/WhisperModelFetches.h"
#include "speech/whisper/WhisperModelFiles.h"
#include "support/PocketsphinxStandIn.h"
#include "support/TestSupport.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace brevio {
namespace {

const QString kBase = QString::fromLatin1(kWhisperBase);
const QString kLarge = QString::fromLatin1(kWhisperLarge);

TEST(SpeechDownloadLines, TheBaseModelsLineSaysWhatItsDownloadDoes) {
  using Status = WhisperModelFetches::Status;
  struct Case {
    Status status;
    bool standIn;
    std::optional<QString> text;
    bool retry;
  };
  const std::vector<Case> cases = {
      {Status::downloading(0.414), true, QStringLiteral("Downloading the Whisper model, 41 %"), false},
      {Status::downloading(0), false, QStringLiteral("Downloading the Whisper model, 0 %"), false},
      {Status::failed(QStringLiteral("The speech model download stopped.")), true,
       QStringLiteral("The Whisper model could not be downloaded."), true},
      {Status::failed(QStringLiteral("The speech model download stopped.")), false,
       QStringLiteral("The Whisper model could not be downloaded."), true},
      {Status::idle(), true, QStringLiteral("The Whisper model has not downloaded yet."), true},
      {Status::idle(), false, std::nullopt, false},
      {Status::silent(0), true,
       QStringLiteral("Downloading the Whisper model, 0 %. The model hub at huggingface.co does not answer. Check "
                      "your connection; the download goes on once it answers."),
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(whisperBaseDownloadText(c.status, c.standIn), c.text) << int(c.status.kind) << "/" << c.standIn;
    EXPECT_EQ(offersBaseRetry(c.status, c.standIn), c.retry) << int(c.status.kind) << "/" << c.standIn;
  }
}

class SpeechDownloadLinesTest : public test::SettingsTest {
 protected:
  SpeechDownloadLinesTest() {
    defaults().set(QStringLiteral("modelHubBaseURL"), server.baseUrl());
    m_system = test::useFakeSystemPocketsphinx();
    // Nothing ships but the system's English model, the base model's stand-in.
    setShippedModelsFolderForTesting(test::makeTempFolder(QStringLiteral("shipped")));
    for (const QString& variant : {kBase, kLarge}) {
      const QString root = weightsPath(variant).chopped(int(qstrlen("model.safetensors")));
      server.setFile(root + QStringLiteral("config.json"), test::tinyConfigJson({}));
      server.setFile(root + QStringLiteral("generation_config.json"), test::tinyGenerationConfigJson({}));
      server.setFile(root + QStringLiteral("tokenizer.json"), test::tinyTokenizerJson());
      server.setFile(weightsPath(variant), test::tinyWeights({}));
    }
    server.setFile(QStringLiteral("/openai/whisper-large-v3/resolve/main/tokenizer_config.json"), "{}");
    server.setFile(QStringLiteral("/openai/whisper-large-v3/resolve/main/tokenizer.json"), test::tinyTokenizerJson());
    WhisperLargeDownload::Environment& large = WhisperLargeDownload::shared().env();
    m_savedFreeBytes = large.freeBytes;
    large.freeBytes = []() -> std::optional<qint64> { return std::nullopt; };
  }
  ~SpeechDownloadLinesTest() override {
    // Nothing may still be coming when the fixture goes.
    server.release();
    waitFor(
        [] {
          return !WhisperModelFiles::isFetching(kBase) && !WhisperModelFiles::isFetching(kLarge) &&
                 !WhisperLargeDownload::shared().isFetchRunning();
        },
        20000);
    WhisperLargeDownload::shared().env().freeBytes = m_savedFreeBytes;
    QDir(whisperModelsFolder()).removeRecursively();
    // The process's one download saw the large model land; with its files
    // gone, the next case must find it as a first launch does.
    WhisperLargeDownload::shared().forgetStatusForTesting();
    setShippedModelsFolderForTesting(std::nullopt);
  }

  static QString weightsPath(const QString& variant) {
    return u'/' + whisperModelRepository(variant) + QStringLiteral("/resolve/main/model.safetensors");
  }
  static bool shows(QWidget* widget) { return widget->isVisibleTo(widget->window()); }
  // The held half of the weights has reached the download's file.
  static bool halfOfTheWeightsIn(const QString& variant) {
    return QFileInfo(ModelDownloader::stagingFolder(variant) + QStringLiteral("/model.safetensors.part")).size() >=
           test::tinyWeights({}).size() / 2;
  }
  // The section as tall as its shown lines need, for its picture.
  static void shoot(SpeechSettingsSection& section, const QString& name) {
    QCoreApplication::processEvents();
    const int height = section.hasHeightForWidth() ? section.heightForWidth(620) : section.sizeHint().height();
    section.resize(620, std::max(height, section.sizeHint().height()));
    QCoreApplication::processEvents();
    test::saveScreenshot(&section, name);
  }

  LoopbackFileServer server;
  QString m_system;
  std::function<std::optional<qint64>()> m_savedFreeBytes;
};

TEST_F(SpeechDownloadLinesTest, EachModelShowsItsOwnDownloadAndTheSectionFollowsEachInstall) {
  ASSERT_TRUE(test::installStandIn(kBase, m_system));
  SpeechSettingsSection section;
  section.resize(620, section.sizeHint().height());
  section.show();
  ASSERT_TRUE(shows(section.standInNote()));
  ASSERT_TRUE(shows(section.baseRow()));
  EXPECT_EQ(section.baseCaption()->text(), QStringLiteral("The Whisper model has not downloaded yet."));
  EXPECT_TRUE(shows(section.baseRetryButton()));
  EXPECT_FALSE(shows(section.whisperRow()));

  // Both weights files are held back halfway: three of the four files and
  // half of the fourth are on disk.
  server.holdFile(weightsPath(kBase));
  server.holdFile(weightsPath(kLarge));
  section.baseRetryButton()->click();
  WhisperLargeDownload::shared().startFetch(true);
  ASSERT_TRUE(waitFor([&] { return server.heldCount() == 2 && halfOfTheWeightsIn(kBase) && halfOfTheWeightsIn(kLarge) &&
                                   section.baseBar()->value() > 0 && section.whisperBar()->value() > 0; },
                      20000))
      << section.baseCaption()->text().toStdString() << " / " << section.whisperCaption()->text().toStdString()
      << " held " << server.heldCount() << " " << server.requests().join(u',').toStdString();
  // The percentage is the bar's.
  const auto percentOf = [](QProgressBar* bar) { return QString::number(std::lround(bar->value() / 10.0)); };
  EXPECT_EQ(section.baseCaption()->text(),
            QStringLiteral("Downloading the Whisper model, ") + percentOf(section.baseBar()) + QStringLiteral(" %"));
  EXPECT_TRUE(shows(section.baseBar()));
  EXPECT_FALSE(shows(section.baseRetryButton()));
  EXPECT_EQ(section.whisperCaption()->text(), QStringLiteral("Downloading Whisper for more languages, ") +
                                                percentOf(section.whisperBar()) + QStringLiteral(" %"));
  EXPECT_TRUE(shows(section.whisperBar()));
  EXPECT_FALSE(shows(section.retryButton()));
  EXPECT_TRUE(shows(section.standInNote()));
  shoot(section, QStringLiteral("speech-section-both-models-downloading"));

  server.release();
  ASSERT_TRUE(waitFor([&] { return !shows(section.baseRow()) && !shows(section.standInNote()); }, 20000))
      << section.baseCaption()->text().toStdString();
  EXPECT_TRUE(whisperModelIsComplete(kBase));
  EXPECT_FALSE(whisperModelIsStandIn(kBase));
  EXPECT_FALSE(section.engineRow()->caption()->text().contains(QStringLiteral("built-in English model")))
      << section.engineRow()->caption()->text().toStdString();
  // Installed, the large model's line says what it is for now.
  ASSERT_TRUE(waitFor([&] { return !shows(section.whisperBar()); }, 20000))
      << section.whisperCaption()->text().toStdString();
  EXPECT_EQ(section.whisperCaption()->text(),
            QStringLiteral("Whisper for more languages is installed: meeting notes now come from it."));
  EXPECT_FALSE(shows(section.retryButton()));
  EXPECT_EQ(WhisperLargeDownload::shared().status().kind, WhisperLargeDownload::Kind::ready);
  shoot(section, QStringLiteral("speech-section-both-models-installed"));
}

// Both lines say that the hub does not answer while nothing comes from it
// (as the download's watchdog reports it), and the large one goes back to
// its percentage once bytes come again.
TEST_F(SpeechDownloadLinesTest, AHubThatDoesNotAnswerIsSaidOnBothLines) {
  using Status = WhisperModelFetches::Status;
  ASSERT_TRUE(test::installStandIn(kBase, m_system));
  SpeechSettingsSection section;
  section.resize(620, section.sizeHint().height());
  section.show();
  server.holdFile(weightsPath(kLarge));
  WhisperLargeDownload::shared().startFetch(true);
  ASSERT_TRUE(waitFor([&] { return halfOfTheWeightsIn(kLarge) && section.whisperBar()->value() > 0; }, 20000));
  WhisperModelFetches::shared().report(kBase, Status::silent(0));
  WhisperModelFetches::shared().report(kLarge, Status::silent(0.5));
  const QString silent = QStringLiteral(". The model hub at 127.0.0.1:%1 does not answer. Check your connection; "
                                        "the download goes on once it answers.")
                             .arg(QUrl(server.baseUrl()).port());
  ASSERT_TRUE(waitFor(
      [&] { return section.baseCaption()->text() == QStringLiteral("Downloading the Whisper model, 0 %") + silent; },
      5000))
      << section.baseCaption()->text().toStdString();
  ASSERT_TRUE(waitFor(
      [&] {
        const QString shown = section.whisperCaption()->text();
        return shown.startsWith(QStringLiteral("Downloading Whisper for more languages, ")) && shown.endsWith(silent);
      },
      5000))
      << section.whisperCaption()->text().toStdString();
  shoot(section, QStringLiteral("speech-section-hub-does-not-answer"));
  WhisperModelFetches::shared().report(kBase, Status::idle());
  server.release();
  ASSERT_TRUE(waitFor([&] { return !shows(section.whisperBar()); }, 20000))
      << section.whisperCaption()->text().toStdString();
  EXPECT_EQ(section.whisperCaption()->text(),
            QStringLiteral("Whisper for more languages is installed: meeting notes now come from it."));
}

// A first launch with the hub silent and no model on disk yet, not even the
// built-in one: no line says a model serves speech meanwhile, and what the
// user can do is what the lines say, with no setting that Settings lacks.
TEST_F(SpeechDownloadLinesTest, WithNoModelYetAndTheHubSilentNoLineNamesAModelThatServes) {
  using Status = WhisperModelFetches::Status;
  ASSERT_FALSE(whisperModelIsComplete(kBase));
  SpeechSettingsSection section;
  section.resize(620, section.sizeHint().height());
  section.show();
  WhisperModelFetches::shared().report(kBase, Status::silent(0));
  const QString silent = QStringLiteral("Downloading the Whisper model, 0 %. The model hub at 127.0.0.1:%1 does not "
                                        "answer. Check your connection; the download goes on once it answers.")
                             .arg(QUrl(server.baseUrl()).port());
  ASSERT_TRUE(waitFor([&] { return section.baseCaption()->text() == silent; }, 5000))
      << section.baseCaption()->text().toStdString();
  const QString engine = section.engineRow()->caption()->text();
  EXPECT_FALSE(engine.contains(QStringLiteral("is used"))) << engine.toStdString();
  EXPECT_TRUE(engine.contains(QStringLiteral("once"))) << engine.toStdString();
  EXPECT_FALSE(shows(section.standInNote()));
  shoot(section, QStringLiteral("speech-section-no-model-hub-silent"));
  WhisperModelFetches::shared().report(kBase, Status::idle());
}

TEST_F(SpeechDownloadLinesTest, AFailedBaseDownloadHasItsOwnRetry) {
  ASSERT_TRUE(test::installStandIn(kBase, m_system));
  SpeechSettingsSection section;
  section.resize(620, section.sizeHint().height());
  section.show();
  server.setMode(LoopbackFileServer::Mode::notFound);
  const QString failed = QStringLiteral("The Whisper model could not be downloaded.");
  ASSERT_NE(section.baseCaption()->text(), failed);
  server.clearRequests();
  section.baseRetryButton()->click();
  // A refused download may begin and end between two looks at the caption:
  // it is known by what it asked the hub for, and by the line it ends on.
  ASSERT_TRUE(waitFor([&] { return !server.requests().isEmpty() && section.baseCaption()->text() == failed; }, 20000))
      << section.baseCaption()->text().toStdString();
  EXPECT_EQ(section.baseCaption()->text(), failed);
  EXPECT_TRUE(shows(section.baseRetryButton()));
  EXPECT_FALSE(shows(section.baseBar()));
  EXPECT_FALSE(shows(section.whisperRow()));  // the large model was never asked for
  EXPECT_TRUE(whisperModelIsStandIn(kBase));
  shoot(section, QStringLiteral("speech-section-base-download-failed"));

  server.setMode(LoopbackFileServer::Mode::serve);
  section.baseRetryButton()->click();
  ASSERT_TRUE(waitFor([&] { return !shows(section.baseRow()) && !shows(section.standInNote()); }, 20000))
      << section.baseCaption()->text().toStdString();
  EXPECT_FALSE(whisperModelIsStandIn(kBase));
  EXPECT_FALSE(WhisperLargeDownload::shared().isFetchRunning());
}

}  // namespace
}  // namespace brevio
