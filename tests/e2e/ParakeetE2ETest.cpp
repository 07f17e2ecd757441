// Parakeet as a new user gets it: an empty home, onboarding, and Parakeet
// installed from Settings off the model hub (a tiny model in the published
// layout, pinned for this machine by BREVIO_PARAKEET_PINS). The hub does
// not have it at the first launch, so the launch's own install fails and
// the user picks Parakeet again in Settings. Then dictation, an imported
// recording and a recorded meeting run on it. One world gets the published
// model itself, from a hub that serves it as this machine's package cache
// does, and dictates with it.

#include "e2e/Desktop.h"
#include "e2e/FileDrop.h"
#include "e2e/McpSession.h"
#include "e2e/ModelHub.h"
#include "e2e/OnboardingSteps.h"
#include "e2e/PanelOnScreen.h"
#include "e2e/RealSpeech.h"
#include "e2e/RecordedAudio.h"
#include "e2e/ScreenText.h"
#include "e2e/Waiting.h"
#include "e2e/ControlPing.h"
#include "e2e/WindowPing.h"
#include "e2e/World.h"
#include "support/RealWhisperModel.h"
#include "support/WordErrorRate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace brevio::e2e {
namespace {

const QString kRevision = QStringLiteral("5c3e1f0a9b8d7c6e5f4a3b2c1d0e9f8a7b6c5d4e");
const QString kArchive = QStringLiteral("parakeet-tdt-0.6b-v3.nemo");
const QString kInstalledCaption = QStringLiteral("Switches to Whisper");
const QString kNotePattern = QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)");

QString tinyModelScript() { return QStringLiteral(BREVIO_SOURCE_DIR "/tests/platform/parakeet/make_tiny_parakeet.py"); }

struct TinyParakeet {
  QString archive;  // on the test's side, for the reference
  // The files the hub serves, by name: the archive, or the library layout's.
  QHash<QString, QByteArray> files;
  QString weights;  // the largest of them
};

const QStringList kLibraryFiles{QStringLiteral("config.json"), QStringLiteral("processor_config.json"),
                                QStringLiteral("tokenizer.json"), QStringLiteral("model.safetensors")};

// Writes the tiny model and the pins file that names it; the hub serves it
// only from `publish()` on. `library`: in the library layout (a `.nemo` of
// the same weights kept for the reference), else as the archive.
// `writerOptions` as the writer takes them.
std::optional<TinyParakeet> pinTinyParakeet(World& world, const QStringList& writerOptions, bool library) {
  TinyParakeet model;
  model.archive = world.root() + QStringLiteral("/tiny.nemo");
  const QString folder = world.root() + QStringLiteral("/tiny-library");
  const QStringList layout = library ? QStringList{QStringLiteral("--layout"), QStringLiteral("library"),
                                                   QStringLiteral("--nemo"), model.archive}
                                     : QStringList{};
  QByteArray output;
  if (world.run(QStringLiteral("/usr/bin/python3"),
                QStringList{tinyModelScript(), QStringLiteral("write"), library ? folder : model.archive,
                            QStringLiteral("--seed"), QStringLiteral("3")} +
                    layout + writerOptions,
                &output, kOutsideProgramStallMs) != 0) {
    ADD_FAILURE() << output.toStdString();
    return std::nullopt;
  }
  QHash<QString, QString> sources{{kArchive, model.archive}};
  if (library) {
    sources.clear();
    for (const QString& name : kLibraryFiles) sources.insert(name, QDir(folder).filePath(name));
  }
  QString pinned = kRevision + u'\n';
  for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
    QFile file(it.value());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    model.files.insert(it.key(), bytes);
    if (model.weights.isEmpty() || bytes.size() > model.files.value(model.weights).size()) model.weights = it.key();
    pinned += QStringLiteral("%1 %2 %3\n")
                  .arg(it.key())
                  .arg(bytes.size())
                  .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
  }
  const QString pins = world.root() + QStringLiteral("/parakeet-pins");
  QFile pinsFile(pins);
  if (!pinsFile.open(QIODevice::WriteOnly)) return std::nullopt;
  pinsFile.write(pinned.toUtf8());
  world.setEnvironmentVariable(QStringLiteral("BREVIO_PARAKEET_PINS"), pins);
  return model;
}

// The hub gets the model: its files, and the listing of them at the revision.
void publish(World& world, const TinyParakeet& model) {
  QJsonArray listing;
  for (auto it = model.files.cbegin(); it != model.files.cend(); ++it) {
    world.modelServer().serveFile(
        QStringLiteral("/nvidia/parakeet-tdt-0.6b-v3/resolve/%1/%2").arg(kRevision, it.key()).toUtf8(), it.value());
    listing.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("file")},
                               {QStringLiteral("path"), it.key()},
                               {QStringLiteral("size"), double(it.value().size())}});
  }
  world.modelServer().serveFile(QStringLiteral("/api/models/nvidia/parakeet-tdt-0.6b-v3/tree/%1").arg(kRevision).toUtf8(),
                                QJsonDocument(listing).toJson());
}

// The reference forward pass's text for a WAV file.
QString referenceText(World& world, const TinyParakeet& model, const QString& wav) {
  QByteArray output;
  if (world.run(QStringLiteral("/usr/bin/python3"), {tinyModelScript(), QStringLiteral("reference"), model.archive, wav},
                &output, kOutsideProgramStallMs) != 0) {
    ADD_FAILURE() << output.toStdString();
    return {};
  }
  return QJsonDocument::fromJson(output.mid(output.indexOf('{')))
      .object()
      .value(QStringLiteral("text"))
      .toString()
      .trimmed();
}

// The words of a note's transcript lines ("[m:ss] Speaker: words"), joined by single spaces.
QString transcriptWords(const QString& note) {
  QFile file(note);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(file.readAll());
  static const QRegularExpression line(QStringLiteral(R"(^\[\d+:\d\d(?::\d\d)?\] [^:\n]+: (.*)$)"),
                                       QRegularExpression::MultilineOption);
  QStringList words;
  for (auto it = line.globalMatch(text.mid(text.indexOf(QStringLiteral("## Transcript")))); it.hasNext();)
    words << it.next().captured(1).split(u' ', Qt::SkipEmptyParts);
  return words.join(u' ');
}

struct ParakeetWorld {
  World world{[] {
    World::Options options;
    options.windowManager = true;
    options.accessibility = true;
    return options;
  }()};
  std::optional<TinyParakeet> model;
  QStringList writerOptions;  // how the hub's model is written
  bool libraryLayout = false;  // the hub publishes the library layout, not the archive
  // The matrix products in fp32 (the speech settings' precision), for a test
  // that holds the tiny random model's words to the fp64 reference: near
  // ties of its random logits round either way on the bf16 path.
  bool fp32Products = false;
  // Settings › Agent access › live transcripts on, as a user who follows a
  // meeting from a coding agent turns it.
  bool agentLiveAccess = false;

  // A screenshot's name, told apart by the layout the hub publishes.
  QString shot(const char* name) const {
    return QString::fromLatin1(name) + (libraryLayout ? QStringLiteral("-library-layout") : QString());
  }

  // A fresh home: the machine's hub and the language model of its own that
  // the user runs stay, as its network would; everything the app stores is gone.
  ::testing::AssertionResult startAsANewUser() { return startAsANewUserOf(world.modelServer().rootUrl(), true); }

  // The same on the model hub at `hub`, with the tiny model pinned for it
  // or (without `tinyModel`) the app's own pins of the published model.
  ::testing::AssertionResult startAsANewUserOf(const QString& hub, bool tinyModel) {
    if (!world.ready()) return ::testing::AssertionFailure() << world.problem().toStdString();
    const QJsonObject keep = world.defaults();
    forgetEveryDefault(world);
    for (const QString& key : keep.keys())
      if (key == QStringLiteral("brainProvider") || key.startsWith(QStringLiteral("customBrain")))
        world.setDefault(key, keep.value(key));
    world.setDefault(QStringLiteral("modelHubBaseURL"), hub);
    if (fp32Products) world.setDefault(QStringLiteral("whisperMatrixPrecision"), QStringLiteral("fp32"));
    if (agentLiveAccess) world.setDefault(QStringLiteral("agentLiveAccess"), true);
    if (tinyModel) {
      model = pinTinyParakeet(world, writerOptions, libraryLayout);
      if (!model) return ::testing::AssertionFailure() << "the tiny model was not written";
    }
    if (!world.startApp()) return ::testing::AssertionFailure() << "the app did not start";
    return walkIntoTheLibrary(world);
  }

  // Scrolls the settings card down with the wheel, as a user does, until `text` shows.
  std::optional<QRect> scrollTo(const QString& text, const QRect& card) {
    if (!waitForText(world, QStringLiteral("General"), card, 20000)) return std::nullopt;
    return world.desktop().scrollUntilText(text, card);
  }

  // A program with a focused text field in front, and one take held on
  // Right Ctrl into it: the program, and where the app's log stood before
  // the take.
  ::testing::AssertionResult dictateIntoAnotherProgram(std::unique_ptr<ChildProcess>& target, qsizetype& logBefore) {
    target = world.startProgram(QStringLiteral("target"), QStringLiteral(DICTATION_TARGET_EXECUTABLE), {});
    if (!target || !waitUntil([&] { return target->output().contains("ready"); }, 20000))
      return ::testing::AssertionFailure() << "the target program did not start";
    QList<ScreenWindow> windows;
    if (!waitUntil([&] { return !(windows = world.desktop().visibleWindows(target->pid())).isEmpty(); }, 20000))
      return ::testing::AssertionFailure() << "the target program shows no window";
    world.desktop().xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), windows.first().id});
    world.desktop().clickInWindow(windows.first().id, QPoint(60, 30));

    logBefore = world.appLog().size();
    world.desktop().xdotool({QStringLiteral("keydown"), QStringLiteral("Control_R")});
    if (!world.waitForLog(QStringLiteral("dictation: session on"), 10000))
      return ::testing::AssertionFailure() << "the dictation key opened no session";
    // A speaker starts a breath after pressing the key and lets go a breath
    // after the last word: those moments are what a take holds around its words.
    pause(400);
    world.playSpeech(World::kMicrophoneSink, QStringLiteral("send the notes after the call."));
    pause(300);
    world.desktop().xdotool({QStringLiteral("keyup"), QStringLiteral("Control_R")});
    return ::testing::AssertionSuccess();
  }

  // Where the Speech recognition row's menu stands: at the card's trailing
  // edge, clear of the row's sentence, which names Parakeet when the hub
  // has none.
  static QRect engineMenuBand(const QRect& card, const QRect& row) {
    constexpr int kMenuWidth = 180;
    // The sentence beside the menu may wrap onto several lines, which the row grows by.
    return QRect(card.right() - kMenuWidth, row.top() - 10, kMenuWidth, row.height() + 140);
  }

  // Picks `entry` in the Speech recognition row's menu, whose label shows `shown`.
  bool pickEngine(const QRect& card, const QString& shown, const QString& entry) {
    const std::optional<QRect> row = scrollTo(QStringLiteral("Speech recognition"), card);
    if (!row) return false;
    const QRect menuBand(row->right(), row->top() - 10, card.right() - row->right(), row->height() + 50);
    const std::optional<QRect> menu = waitForText(world, shown, menuBand, 10000);
    return menu && world.desktop().click(menu->center()) &&
           world.desktop().chooseMenuEntry(world.app()->pid(), entry);
  }

  // After the launch's own install failed (the hub did not have the model
  // yet), the hub gets it and Parakeet is picked again in Settings ›
  // General › Speech recognition: the settings card, or none (with a
  // failure added) when a step did not happen. `holdHalf` stops the
  // download half way until the test releases it.
  std::optional<QRect> pickParakeetOnceTheHubHasIt(bool holdHalf) {
    const qint64 pid = world.app()->pid();
    const auto failed = [&](const char* step) {
      ADD_FAILURE() << step << "\nthe screen reads:\n" << world.desktop().readText().toStdString() << "\nthe log:\n"
                    << world.appLog().toStdString();
      return std::nullopt;
    };
    if (!world.waitForLog(QStringLiteral("dictation: parakeet install failed"), 120000))
      return failed("the launch never tried to install Parakeet");
    publish(world, *model);
    if (holdHalf) world.modelServer().holdFilesAfter(model->files.value(model->weights).size() / 2);
    if (!world.desktop().waitForTrayIcon(pid, 60000)) return failed("no tray icon");
    const std::optional<QRect> card = openSettings(world, pid);
    if (!card) return failed("the settings did not open");
    const std::optional<QRect> row = scrollTo(QStringLiteral("Speech recognition"), *card);
    if (!row) return failed("no speech recognition row");
    world.screenshot(shot("settings-parakeet-failed-at-launch"), *card);
    // A hub that answered it has no Parakeet leaves the menu on the engine
    // that recognises speech meanwhile: Whisper.
    const std::optional<QRect> menu = waitForText(world, QStringLiteral("Whisper"), engineMenuBand(*card, *row), 10000);
    if (!menu || !world.desktop().click(menu->center())) return failed("no engine menu");
    if (!world.desktop().chooseMenuEntry(pid, QStringLiteral("Parakeet"))) return failed("no Parakeet entry");
    return card;
  }

  // Settings › General › Speech recognition: Parakeet picked, its download
  // seen under way, then installed and warm.
  ::testing::AssertionResult installParakeetFromSettings() {
    const auto failed = [&](const char* step, std::optional<QRect> area = std::nullopt) {
      return ::testing::AssertionFailure() << step << "\nthe screen reads:\n"
                                           << world.desktop().readText(area).toStdString() << "\nthe log:\n"
                                           << world.appLog().toStdString();
    };
    const std::optional<QRect> card = pickParakeetOnceTheHubHasIt(true);
    if (!card) return failed("Parakeet could not be picked in the settings");
    if (!waitForText(world, QStringLiteral("Downloading Parakeet"), *card, 30000)) return failed("no download", card);
    // Half the file is in: the caption says so.
    if (!waitUntil([&] { return world.desktop().readText(*card).contains(QStringLiteral("50")); }, 30000))
      return failed("the download's progress never showed", card);
    world.screenshot(shot("settings-parakeet-installing"), *card);
    world.modelServer().releaseFiles();
    if (!waitForText(world, kInstalledCaption, *card, 120000)) return failed("Parakeet never got ready", card);
    world.screenshot(shot("settings-parakeet-installed"), *card);
    if (!world.appLog().contains(QStringLiteral("dictation: parakeet installed at")))
      return failed("the install was never logged");
    return ::testing::AssertionSuccess();
  }
};

// The text a take typed into the target program, once it has typed one.
QString landedText(const ChildProcess& target) {
  QString landed;
  for (const QByteArray& line : target.output().split('\n'))
    if (line.startsWith("text: ")) landed = QString::fromUtf8(line.mid(6)).trimmed();
  return landed;
}

// The install from Settings; then a take held on Right Ctrl into another
// program, which the router sends to Parakeet; then a recording dropped on
// the library, whose note holds the transcript Parakeet hears: one new
// user's road through both. The products in fp32, for the import's words.
void installThenTakeThenImport(ParakeetWorld& parakeet) {
  parakeet.fp32Products = true;
  World& world = parakeet.world;
  ASSERT_TRUE(parakeet.startAsANewUser()) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: armed on Right Ctrl hold"), 30000)) << world.appLog().toStdString();
  ASSERT_TRUE(parakeet.installParakeetFromSettings());
  const qint64 pid = world.app()->pid();
  const std::optional<QRect> window = libraryWindow(world, pid);
  ASSERT_TRUE(window) << world.appLog().toStdString();
  world.desktop().key(QStringLiteral("Escape"));
  ASSERT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("Speech recognition"), *window); }, 60000))
      << world.desktop().readText(*window).toStdString();

  {
    std::unique_ptr<ChildProcess> target;
    qsizetype logBefore = 0;
    ASSERT_TRUE(parakeet.dictateIntoAnotherProgram(target, logBefore)) << world.appLog().toStdString();
    QString landed;
    const bool changed = waitUntil([&] { return !(landed = landedText(*target)).isEmpty(); }, 120000);
    world.screenshot(parakeet.shot("parakeet-take-landed"));
    ASSERT_TRUE(changed) << world.appLog().toStdString();
    const QString take = world.appLog().mid(logBefore);
    EXPECT_TRUE(take.contains(QStringLiteral("dictation: route "))) << "the router never saw the take:\n"
                                                                    << take.toStdString();
    EXPECT_TRUE(take.contains(QStringLiteral("home parakeet"))) << take.toStdString();
    // The tiny model speaks only its own few pieces: none of the spoken words.
    EXPECT_FALSE(landed.contains(QStringLiteral("notes"), Qt::CaseInsensitive)) << landed.toStdString();
    target->stop();
  }
  ASSERT_TRUE(waitUntil([&] { return libraryWindow(world, pid).has_value(); }, 60000));

  // The recording a person would drag from the file manager, at 16 kHz.
  const QString recording = world.home() + QStringLiteral("/Supplier call.wav");
  ASSERT_TRUE(world.writeSpokenRecording(
      QStringLiteral("Good morning. The supplier ships the boxes on Friday, and we pay in March."), recording));
  const QString expected = referenceText(world, *parakeet.model, recording);
  ASSERT_FALSE(expected.isEmpty()) << "the tiny model hears nothing in the recording, which proves little";
  const auto source = dropFileOnLibrary(world, recording, *libraryWindow(world, pid), [] {});
  ASSERT_TRUE(source);

  const std::optional<QString> note = world.waitForFile(world.vault(), kNotePattern, 300000);
  ASSERT_TRUE(note) << world.appLog().toStdString();
  waitUntil([&] { return !world.desktop().findText(QStringLiteral("Importing"), *window); }, 30000);
  world.screenshot(parakeet.shot("parakeet-import-note"), *window);
  EXPECT_EQ(transcriptWords(*note).toStdString(), expected.split(u' ', Qt::SkipEmptyParts).join(u' ').toStdString());
  EXPECT_FALSE(world.appLog().contains(QStringLiteral("Parakeet final pass failed"))) << world.appLog().toStdString();
}

// A hub that publishes the library layout alone, as the model hub does:
// the listing names its files, they download with progress and load as they are.
TEST(E2EParakeet, FromAHubWithTheLibraryLayoutTheFirstTakeLandsThroughTheRouterAndAnImportGetsItsTranscript) {
  ParakeetWorld parakeet;
  parakeet.libraryLayout = true;
  installThenTakeThenImport(parakeet);
}

// A hub of our own serving what a new user's first launch fetches: the
// published Parakeet and Whisper base, and a large model it only lists.
bool listenWithThePublishedModels(ModelHub& hub, const QString& published, const QString& base) {
  if (!hub.listen()) return false;
  hub.publishFolder(QStringLiteral("nvidia/parakeet-tdt-0.6b-v3"), published);
  hub.publishFolder(QStringLiteral("openai/whisper-base"), base);
  hub.publishRepository(QStringLiteral("openai/whisper-large-v3-turbo"));
  return true;
}

// A new user's first launch on `hub`, until Parakeet is installed and loaded.
testing::AssertionResult firstLaunchInstallsParakeet(ParakeetWorld& parakeet, ModelHub& hub) {
  World& world = parakeet.world;
  if (!parakeet.startAsANewUserOf(hub.url(), false))
    return testing::AssertionFailure() << "the first launch failed:\n" << world.appLog().toStdString();
  if (!world.waitForLog(QStringLiteral("dictation: parakeet installed at"), 600000) ||
      !world.waitForLog(QStringLiteral("dictation: parakeet loaded from"), 300000))
    return testing::AssertionFailure() << "Parakeet was not installed and loaded:\n" << world.appLog().toStdString();
  return testing::AssertionSuccess();
}

// One part of a world's road, named in the test's output as it starts and
// on every failure inside it, so that a world that judges several things on
// one start still says which of them failed.
class Stage {
 public:
  explicit Stage(const char* what) : m_trace(__FILE__, __LINE__, what) { std::printf("[ stage ] %s\n", what); }

 private:
  testing::ScopedTrace m_trace;
};

// The notes the vault holds now.
QStringList notesIn(World& world) {
  QStringList notes;
  const QRegularExpression note(kNotePattern);
  const QDir vault(world.vault());
  for (QDirIterator it(world.vault(), {QStringLiteral("*.md")}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    if (note.match(vault.relativeFilePath(path)).hasMatch()) notes << path;
  }
  return notes;
}

// A note that is not one of `before`, once the vault holds one.
std::optional<QString> waitForAnotherNote(World& world, const QStringList& before, int timeoutMs) {
  std::optional<QString> found;
  waitFor(QStringLiteral("a new note in the vault"),
          [&] {
            for (const QString& path : notesIn(world))
              if (!before.contains(path)) found = path;
            return found.has_value();
          },
          timeoutMs);
  return found;
}

// A new user on a machine whose model hub has Parakeet as its repository
// publishes it (the library layout at the revision the app pins, all 2.5 GB
// of it): the first launch installs it by the app's own pins. Then, on that
// one install, each judged in a stage of its own: a take held on Right Ctrl
// lands in another program with the words that were spoken; a recording
// that ends on a goodbye after a pause, with a minute of quiet after it,
// keeps the goodbye in its note; a meeting's live lines are made of whole
// words, punctuation against its word; and a meeting's note holds what the
// others said.
TEST(E2EParakeet, ThePublishedModelInstallsAtTheFirstLaunchAndItsTakeImportAndMeetingsGetTheWordsSpoken) {
  const QString published = test::realParakeetFolder();
  ASSERT_FALSE(published.isEmpty());
  const QString base = test::realWhisperBaseFolder();
  ASSERT_FALSE(base.isEmpty());
  ParakeetWorld parakeet;
  parakeet.agentLiveAccess = true;
  World& world = parakeet.world;
  ModelHub hub;
  ASSERT_TRUE(listenWithThePublishedModels(hub, published, base));
  ASSERT_TRUE(firstLaunchInstallsParakeet(parakeet, hub));
  const qint64 pid = world.app()->pid();
  {
    Stage stage("the first launch installs the published model by the app's own pins");
    const QStringList asked = hub.requests();
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const QString& request) {
      return request.startsWith(QStringLiteral("GET /nvidia/parakeet-tdt-0.6b-v3/resolve/")) &&
             request.endsWith(QStringLiteral("/model.safetensors"));
    })) << asked.join(u'\n').toStdString();
    const std::optional<QRect> card = openSettings(world, pid);
    ASSERT_TRUE(card);
    ASSERT_TRUE(parakeet.scrollTo(QStringLiteral("Speech recognition"), *card));
    ASSERT_TRUE(waitForText(world, kInstalledCaption, *card, 60000)) << world.desktop().readText(*card).toStdString();
    world.screenshot(QStringLiteral("settings-published-parakeet-installed"), *card);
    world.desktop().key(QStringLiteral("Escape"));
  }
  {
    Stage stage("a take held on Right Ctrl lands in another program with the words spoken");
    std::unique_ptr<ChildProcess> target;
    qsizetype logBefore = 0;
    ASSERT_TRUE(parakeet.dictateIntoAnotherProgram(target, logBefore)) << world.appLog().toStdString();
    QString landed;
    const bool typed = waitUntil([&] { return !(landed = landedText(*target)).isEmpty(); }, 120000);
    world.screenshot(QStringLiteral("published-parakeet-take-landed"));
    ASSERT_TRUE(typed) << world.appLog().mid(logBefore).toStdString();
    const QString take = world.appLog().mid(logBefore);
    EXPECT_TRUE(take.contains(QStringLiteral("home parakeet"))) << take.toStdString();
    // Warm since the install: the take is decoded at once, not after the weights load again.
    EXPECT_FALSE(take.contains(QStringLiteral("dictation: parakeet loaded from"))) << take.toStdString();
    EXPECT_LT(utteranceErrorRate(QStringLiteral("send the notes after the call"), landed), 0.34) << landed.toStdString();
    target->stop();
  }
  {
    Stage stage("a recording that ends on a goodbye after a pause keeps the goodbye in its note");
    // Talk, 12 s of a quiet room, the goodbye, and a minute more before the
    // recorder was stopped.
    const QString said = world.root() + QStringLiteral("/said.wav");
    const QString goodbye = world.root() + QStringLiteral("/goodbye.wav");
    ASSERT_TRUE(world.writeSpokenRecording(
        QStringLiteral("The supplier ships the boxes on Friday, and we pay the invoice in March."), said));
    ASSERT_TRUE(world.writeSpokenRecording(QStringLiteral("Thanks, bye everyone."), goodbye));
    const auto room = [&](double seconds, const QString& path) {
      return world.run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"),
                                               QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                               QStringLiteral("16"), path, QStringLiteral("synth"),
                                               QString::number(seconds), QStringLiteral("whitenoise"),
                                               QStringLiteral("vol"), QStringLiteral("0.001")}) == 0;
    };
    const QString pause = world.root() + QStringLiteral("/pause.wav");
    const QString after = world.root() + QStringLiteral("/after.wav");
    ASSERT_TRUE(room(12, pause) && room(60, after));
    const QString recording = world.home() + QStringLiteral("/Supplier goodbye.wav");
    ASSERT_EQ(world.run(QStringLiteral("sox"), {said, pause, goodbye, after, recording}), 0);

    const qsizetype importFrom = world.appLog().size();
    ASSERT_TRUE(waitUntil([&] { return libraryWindow(world, pid).has_value(); }, 60000));
    const std::optional<QRect> window = libraryWindow(world, pid);
    ASSERT_TRUE(window) << world.appLog().toStdString();
    const auto source = dropFileOnLibrary(world, recording, *window, [] {});
    ASSERT_TRUE(source);
    const std::optional<QString> note = world.waitForFile(world.vault(), kNotePattern, 300000);
    ASSERT_TRUE(note) << world.appLog().toStdString();
    waitUntil([&] { return !world.desktop().findText(QStringLiteral("Importing"), *window); }, 30000);
    // The note's transcript, opened as a user does, ends on the goodbye.
    const QRect detail = libraryDetail(*window);
    if (clickText(world, QStringLiteral("Meeting"), librarySidebar(*window), 30000) &&
        clickText(world, QStringLiteral("Transcript"), detail, 30000))
      waitForText(world, QStringLiteral("everyone"), detail, 30000);
    world.screenshot(QStringLiteral("published-parakeet-import-goodbye"), *window);
    const QString transcript = transcriptWords(*note);
    EXPECT_TRUE(transcript.contains(QRegularExpression(QStringLiteral(R"(\bbye,? everyone\W*$)"),
                                                       QRegularExpression::CaseInsensitiveOption)))
        << transcript.toStdString();
    // And nothing is read into the quiet between.
    EXPECT_LT(utteranceErrorRate(QStringLiteral("The supplier ships the boxes on Friday, and we pay the invoice in March. "
                                                "Thanks, bye everyone."),
                                 transcript),
              0.2)
        << transcript.toStdString();
    EXPECT_TRUE(world.appLog().mid(importFrom).contains(
        QRegularExpression(QStringLiteral("final pass: \\d+ s of audio on Parakeet"))))
        << world.appLog().mid(importFrom).toStdString();
  }
  {
    Stage stage("a meeting's live lines are made of whole words, punctuation against its word");
    // What the others say shows in the panel as it is said.
    const QStringList before = notesIn(world);
    ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
    ASSERT_TRUE(waitForPanel(world, pid, isRecordingPill, 60000)) << world.appLog().toStdString();
    const std::optional<QPoint> capsule = restingPillPoint(world, pid, 20000);
    ASSERT_TRUE(capsule && world.desktop().click(*capsule));
    const std::optional<ScreenWindow> card = waitForPanel(world, pid, isCard, 20000);
    ASSERT_TRUE(card) << world.appLog().toStdString();
    const QStringList sentences{QStringLiteral("The new office opens before Friday, doesn't it?"),
                                QStringLiteral("Send the plan to the whole team for marketing."),
                                QStringLiteral("Good. The boxes arrive in March.")};
    for (const QString& sentence : sentences)
      ASSERT_TRUE(world.playSpeech(World::kSystemSink, sentence, QStringLiteral("en-gb+m3")));
    McpSession mcp(world);
    ASSERT_TRUE(mcp.start());
    QString live;
    ASSERT_TRUE(waitUntil(
        [&] {
          // The confirmed lines, as events with their speaker.
          const QJsonArray events =
              firstText(mcp.call(QStringLiteral("live_transcript"), {})).toObject().value(QStringLiteral("events")).toArray();
          QStringList texts;
          for (const QJsonValue& event : events) texts << event.toObject().value(QStringLiteral("text")).toString();
          live = texts.join(u'\n');
          return live.contains(QRegularExpression(QStringLiteral(R"(march)"), QRegularExpression::CaseInsensitiveOption));
        },
        120000))
        << live.toStdString() << world.appLog().toStdString();
    mcp.finish();
    world.screenshot(QStringLiteral("published-parakeet-live-lines"), card->geometry);
    // Marks sit against their word; no word is cut in two.
    EXPECT_FALSE(live.contains(QRegularExpression(QStringLiteral(R"(\w\s+[?.!,])")))) << live.toStdString();
    QSet<QString> known;
    for (const QString& sentence : sentences)
      for (const QString& word :
           sentence.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts))
        known.insert(word);
    const QStringList heard =
        QString(live).toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
    const qsizetype strangers = std::count_if(heard.begin(), heard.end(), [&](const QString& word) {
      return !known.contains(word) && word != QStringLiteral("speaker") && word != QStringLiteral("others");
    });
    EXPECT_LE(strangers, heard.size() / 10) << live.toStdString();
    // No two words run together ("thewhole").
    for (const QString& word : heard)
      for (qsizetype cut = 1; !known.contains(word) && cut < word.size(); ++cut)
        EXPECT_FALSE(known.contains(word.left(cut)) && known.contains(word.mid(cut))) << word.toStdString();
    ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
    // Its note is written before the next meeting starts.
    ASSERT_TRUE(waitForAnotherNote(world, before, 300000)) << world.appLog().toStdString();
  }
  {
    Stage stage("a meeting's note holds what the others said");
    // A meeting from the tray on the same model.
    const QStringList before = notesIn(world);
    const qsizetype meetingFrom = world.appLog().size();
    ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
    ASSERT_TRUE(waitForPanel(world, pid, isRecordingPill, 60000)) << world.appLog().mid(meetingFrom).toStdString();
    const QString said = QStringLiteral("The supplier ships the boxes on Friday, and we pay in March.");
    ASSERT_TRUE(world.playSpeech(World::kSystemSink, said, QStringLiteral("en-gb+m3")));
    ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
    const std::optional<QString> note = waitForAnotherNote(world, before, 300000);
    ASSERT_TRUE(note) << world.appLog().mid(meetingFrom).toStdString();
    const QString heard = wordsOf(transcriptLines(*note), true);
    EXPECT_LT(utteranceErrorRate(said, heard), 0.34) << heard.toStdString();
    const QString meeting = world.appLog().mid(meetingFrom);
    EXPECT_TRUE(meeting.contains(QRegularExpression(QStringLiteral("final pass: \\d+ s of audio on Parakeet"))))
        << meeting.toStdString();
    EXPECT_FALSE(meeting.contains(QStringLiteral("Parakeet isn't installed"))) << meeting.toStdString();
    EXPECT_FALSE(meeting.contains(QStringLiteral("Parakeet final pass failed"))) << meeting.toStdString();
    EXPECT_FALSE(meeting.contains(QStringLiteral("dictation: parakeet loaded from"))) << meeting.toStdString();
  }
}

// Parakeet's load is over: it loaded, or it was refused (memory short on a busy machine).
bool parakeetSettled(World& world) {
  const QString log = world.appLog();
  return log.contains(QStringLiteral("dictation: parakeet loaded from")) ||
         log.contains(QStringLiteral("dictation: parakeet load failed"));
}

// A new user walks through onboarding and starts a meeting from the tray at
// once, while the published Parakeet still arrives from the hub (over a line
// slow enough that its check and its load come after the click) and the
// models load: the library window answers the desktop's pings all the while,
// the tray's menu opens, and every sentence said reaches the note.
TEST(E2EParakeet, AMeetingStartedWhileTheModelsArriveAndLoadKeepsEverySentenceAndTheWindowsAnswer) {
  const QString published = test::realParakeetFolder();
  ASSERT_FALSE(published.isEmpty());
  const QString base = test::realWhisperBaseFolder();
  ASSERT_FALSE(base.isEmpty());
  ParakeetWorld parakeet;
  World& world = parakeet.world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ModelHub hub;
  ASSERT_TRUE(listenWithThePublishedModels(hub, published, base));
  // About 80 s for Parakeet's 2.5 GB: the click comes while it arrives.
  hub.setBytesPerSecond(30LL * 1024 * 1024);
  ASSERT_TRUE(parakeet.startAsANewUserOf(hub.url(), false)) << world.appLog().toStdString();
  const qint64 pid = world.app()->pid();
  const std::optional<QString> library = libraryWindowId(world, pid);
  ASSERT_TRUE(library) << world.desktop().readText().toStdString();
  WindowPing ping(world.display(), *library);
  ASSERT_TRUE(ping.started());
  ControlPing control(world);
  ASSERT_TRUE(control.started());
  world.screenshot(QStringLiteral("library-while-parakeet-arrives"));

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(waitForPanel(world, pid, isRecordingPill, 60000)) << world.appLog().toStdString();
  EXPECT_FALSE(world.appLog().contains(QStringLiteral("dictation: parakeet installed at")))
      << "Parakeet was in before the click: the line was not slow enough for this test";
  const QStringList sentences{
      QStringLiteral("The supplier ships the boxes on Friday, and we pay in March."),
      QStringLiteral("Our new office opens next week near the central station."),
      QStringLiteral("Please send the budget to the whole team before noon."),
      QStringLiteral("The designers want two more days for the landing page."),
      QStringLiteral("We hired three engineers and one product manager this month."),
      QStringLiteral("The customer asked for a discount on the yearly plan."),
      QStringLiteral("Marketing will test the video campaign in April."),
      QStringLiteral("The printer on the second floor is broken again."),
      QStringLiteral("Let us meet on Thursday to review the contract."),
      QStringLiteral("The server costs went down by a fifth after the move."),
      QStringLiteral("Anna will write the release notes for the app."),
      QStringLiteral("The board wants the yearly report by the end of June."),
      QStringLiteral("Our support team answered every ticket within a day."),
      QStringLiteral("The trip to the trade fair is booked for the fourth of May."),
      QStringLiteral("Tom takes over the hiring plan from next Monday."),
      QStringLiteral("The training for the sales team starts after lunch."),
      QStringLiteral("The new laptops arrive at the office on Wednesday."),
      QStringLiteral("Our biggest client renewed the contract for two years."),
      QStringLiteral("The website was slow this morning because of the update."),
      QStringLiteral("Maria leads the project while Peter is on holiday."),
      QStringLiteral("The kitchen on the third floor gets a new coffee machine."),
      QStringLiteral("We should answer the partners before the end of the week."),
      QStringLiteral("The parking garage closes early during the holidays."),
      QStringLiteral("Finance wants every receipt in the shared folder by Friday."),
      QStringLiteral("The mobile app gets a dark mode in the next release."),
      QStringLiteral("Our team lunch moves from Tuesday to Thursday."),
      QStringLiteral("The lawyers read the agreement and found two mistakes."),
      QStringLiteral("Sales grew in the north and fell a little in the south."),
      QStringLiteral("The interns present their work to everyone next month."),
      QStringLiteral("We keep the old servers running until the end of summer."),
  };
  // The sentences run on through the install, its check and the loads.
  QStringList said;
  bool menuSeen = false;
  for (const QString& sentence : sentences) {
    ASSERT_TRUE(world.playSpeech(World::kSystemSink, sentence, QStringLiteral("en-gb+m3")));
    said << sentence;
    if (!menuSeen && world.appLog().contains(QStringLiteral("dictation: parakeet model fetched"))) {
      // The tray's menu opens while the model loads.
      menuSeen = world.desktop().openTrayMenu(pid).has_value();
      world.screenshot(QStringLiteral("tray-menu-while-parakeet-loads"));
      world.desktop().closeMenu(pid);
    }
    if (parakeetSettled(world) && said.size() >= 3) break;
  }
  // Loaded, or refused where the machine's memory is short for it: either way its load is over.
  ASSERT_TRUE(waitUntil([&] { return parakeetSettled(world); }, 300000)) << world.appLog().toStdString();
  world.screenshot(QStringLiteral("recording-after-the-models-loaded"));
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  const std::optional<QString> note = world.waitForFile(world.vault(), kNotePattern, 300000);
  ASSERT_TRUE(note) << world.appLog().toStdString();
  std::printf("[ note ] the library answered %d pings, the longest after %lld ms\n", ping.answered(),
              static_cast<long long>(ping.longestWaitMs()));
  EXPECT_TRUE(menuSeen) << "the tray's menu was not opened while Parakeet loaded";
  EXPECT_LT(ping.longestWaitMs(), stallBound(3000, control.longestWaitMs()))
      << "the window did not answer for " << ping.longestWaitMs() << " ms (" << ping.answered()
      << " pings answered), a window doing nothing for " << control.longestWaitMs() << " ms at most";
  EXPECT_GT(ping.answered(), 10);
  // Every sentence said reaches the note. How many are said follows how long
  // the models take to arrive, so a slower machine says more; the meeting as
  // a whole is judged for how well it reads, a sentence alone only for being
  // there, as base misreads a sentence of espeak-ng's now and then: aligned
  // in order with what was heard, a misread sentence has nearly all its words
  // paired with words heard in its place, one never heard a tenth at most.
  const QString heard = wordsOf(transcriptLines(*note), true);
  const std::vector<double> shares = test::sharesHeardInPlace(said, heard);
  for (qsizetype i = 0; i < said.size(); ++i)
    EXPECT_GT(shares[static_cast<size_t>(i)], 1.0 / 3) << said[i].toStdString() << "\nheard: " << heard.toStdString();
  EXPECT_LT(test::wordErrorRate(said.join(u' '), heard), 0.2) << "heard: " << heard.toStdString();
}

// The lines of a log that say a Whisper model was loaded to transcribe: for
// the meeting engine, the large model, the built-in stand-in, or base a
// second time (once is the language reader's, which Parakeet's router reads
// each take and each final pass's windows with).
QStringList whisperTranscriberLoads(const QString& log) {
  QStringList loads;
  int baseLoads = 0;
  for (const QString& line : log.split(u'\n')) {
    if (line.contains(QStringLiteral("whisper pipeline ready for openai_whisper-base")) && ++baseLoads == 1) continue;
    if (line.contains(QStringLiteral("whisper pipeline ready for")) || line.contains(QStringLiteral("speech model ready in")) ||
        line.contains(QStringLiteral("pocketsphinx pipeline ready")))
      loads << line;
  }
  return loads;
}

// A user who chose Parakeet, with its model and Whisper base on disk, starts
// the app again: the launch readies Parakeet, dictation is armed on it, no
// Whisper model loads to transcribe, and a meeting's note is Parakeet's.
// `published`: the published model from a hub as this machine's package
// cache serves it, else the tiny one.
void relaunchWithParakeetChosen(bool published) {
  ParakeetWorld parakeet;
  World& world = parakeet.world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(installRealWhisperBase(world));
  ModelHub hub;
  if (published) {
    ASSERT_FALSE(test::realParakeetFolder().isEmpty());
    ASSERT_TRUE(listenWithThePublishedModels(hub, test::realParakeetFolder(), test::realWhisperBaseFolder()));
    world.setDefault(QStringLiteral("modelHubBaseURL"), hub.url());
  } else {
    parakeet.model = pinTinyParakeet(world, {}, false);
    ASSERT_TRUE(parakeet.model);
    publish(world, *parakeet.model);
    world.setDefault(QStringLiteral("modelHubBaseURL"), world.modelServer().rootUrl());
  }
  world.setDefault(QStringLiteral("dictationEngine"), QStringLiteral("parakeet"));
  world.setDefault(QStringLiteral("dictationM1Enabled"), true);
  world.modelServer().setReply(QStringLiteral("Supplier call\nThe supplier ships the boxes on Friday.\n\n## Summary\n"
                                              "The supplier ships the boxes on Friday."));
  ASSERT_TRUE(world.startApp());
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: parakeet installed at"), 300000)) << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("dictation: parakeet loaded from"), 300000)) << world.appLog().toStdString();
  world.stopApp();

  // The relaunch's log is a run of its own.
  ASSERT_TRUE(world.startApp({}, QStringLiteral("app-relaunch")));
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  // Loaded, or refused: either way the launch's readying of Parakeet is over.
  ASSERT_TRUE(waitUntil(
      [&] {
        const QString log = world.appLog();
        return log.contains(QStringLiteral("dictation: parakeet loaded from")) ||
               log.contains(QStringLiteral("dictation: parakeet load failed"));
      },
      300000))
      << world.appLog().toStdString();
  EXPECT_TRUE(world.appLog().contains(QStringLiteral("dictation: parakeet loaded from")))
      << world.appLog().toStdString();
  ASSERT_TRUE(world.waitForLog(QStringLiteral("launch: done"), 60000));
  const QString launch = world.appLog();
  EXPECT_FALSE(launch.contains(QStringLiteral("dictation: parakeet install failed"))) << launch.toStdString();
  EXPECT_FALSE(launch.contains(QStringLiteral("Downloading Parakeet"))) << launch.toStdString();
  const QRegularExpression armed(QStringLiteral("dictation: armed on [^\\n]* — engine ([^\\n]*)"));
  const QRegularExpressionMatch arming = armed.match(launch);
  ASSERT_TRUE(arming.hasMatch()) << launch.toStdString();
  EXPECT_TRUE(arming.captured(1).contains(QStringLiteral("parakeet"), Qt::CaseInsensitive)) << launch.toStdString();

  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
  ASSERT_TRUE(waitForPanel(world, pid, isRecordingPill, 60000)) << world.appLog().toStdString();
  world.screenshot(published ? QStringLiteral("published-parakeet-relaunch-recording")
                             : QStringLiteral("parakeet-relaunch-recording"));
  const QString said = QStringLiteral("The supplier ships the boxes on Friday.");
  ASSERT_TRUE(world.playSpeech(World::kSystemSink, said, QStringLiteral("en-gb+m3")));
  // A user's moment after the last words before Stop, their tail in the recording.
  ASSERT_TRUE(waitForTheRecordingToRunOn(world, 1.5)) << world.appLog().toStdString();
  ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
  const std::optional<QString> note = world.waitForFile(world.vault(), kNotePattern, 300000);
  ASSERT_TRUE(note) << world.appLog().toStdString();
  const QString run = world.appLog();
  EXPECT_TRUE(run.contains(QRegularExpression(QStringLiteral("final pass: \\d+ s of audio on Parakeet")))) << run.toStdString();
  EXPECT_FALSE(run.contains(QStringLiteral("Parakeet isn't installed"))) << run.toStdString();
  EXPECT_FALSE(run.contains(QStringLiteral("Parakeet final pass failed"))) << run.toStdString();
  if (published) {
    const QString heard = wordsOf(transcriptLines(*note), true);
    EXPECT_LT(utteranceErrorRate(said, heard), 0.34) << heard.toStdString();
  } else {
    // The tiny model speaks only its own few pieces: none of Whisper's words.
    EXPECT_FALSE(transcriptWords(*note).contains(QStringLiteral("boxes"), Qt::CaseInsensitive))
        << transcriptWords(*note).toStdString();
  }
  EXPECT_EQ(whisperTranscriberLoads(run).join(u'\n').toStdString(), "") << run.toStdString();
}

TEST(E2EParakeet, ARelaunchWithParakeetChosenLoadsParakeetAloneAndTheMeetingsNoteIsParakeets) {
  relaunchWithParakeetChosen(false);
}

TEST(E2EParakeet, ARelaunchWithThePublishedParakeetChosenLoadsItAloneAndTheMeetingsNoteIsItsOwn) {
  relaunchWithParakeetChosen(true);
}

// A model whose config leaves some of its weights unused (one layer named,
// two trained) is what the publisher's toolkit refuses to load: the row says
// why, and Parakeet is not installed.
TEST(E2EParakeet, AModelWhoseConfigLeavesWeightsUnusedIsRefusedAndNotInstalled) {
  ParakeetWorld parakeet;
  parakeet.writerOptions = {QStringLiteral("--edit"), QStringLiteral("n_layers=1")};
  World& world = parakeet.world;
  ASSERT_TRUE(parakeet.startAsANewUser()) << world.appLog().toStdString();
  const std::optional<QRect> card = parakeet.pickParakeetOnceTheHubHasIt(false);
  ASSERT_TRUE(card);
  ASSERT_TRUE(world.waitForLog(QStringLiteral("has no place for"), 120000)) << world.appLog().toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("could not be set up"), *card, 30000))
      << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("settings-parakeet-refused-model"), *card);
  const QString log = world.appLog();
  EXPECT_TRUE(log.contains(QStringLiteral("its config has no place for: encoder.layers.1."))) << log.toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("dictation: parakeet installed at"))) << log.toStdString();
  EXPECT_FALSE(world.desktop().readText(*card).contains(kInstalledCaption)) << world.desktop().readText(*card).toStdString();
}

// Parakeet installed from Settings by a new user (the hub publishes the
// archive), then, on that one install, each judged in a stage of its own:
// the first take lands through the router and an import gets the
// transcript Parakeet hears; a recorded meeting shows Parakeet's live text
// and ends with its final pass; and Whisper picked in Settings while
// Parakeet is warm takes the very next take, with no relaunch, and the row
// says Whisper is in use.
TEST(E2EParakeet, FromSettingsTheFirstTakeAnImportAndAMeetingAreParakeetsThenWhisperPickedTakesTheNextTake) {
  ParakeetWorld parakeet;
  World& world = parakeet.world;
  {
    Stage stage("the first take after the install lands through the router and an import gets the transcript Parakeet hears");
    installThenTakeThenImport(parakeet);
  }
  if (HasFatalFailure()) return;
  const qint64 pid = world.app()->pid();
  {
    Stage stage("a recorded meeting shows Parakeet's live text and ends with its final pass");
    const QStringList before = notesIn(world);
    ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording")));
    ASSERT_TRUE(waitForPanel(world, pid, isRecordingPill, 60000)) << world.appLog().toStdString();
    const std::optional<QPoint> capsule = restingPillPoint(world, pid, 20000);
    ASSERT_TRUE(capsule && world.desktop().click(*capsule));
    const std::optional<ScreenWindow> card = waitForPanel(world, pid, isCard, 20000);
    ASSERT_TRUE(card) << world.appLog().toStdString();
    for (int sentence = 0; sentence < 3; ++sentence) {
      ASSERT_TRUE(world.playSpeech(World::kMicrophoneSink, QStringLiteral("Good morning. When will the boxes arrive?")));
      ASSERT_TRUE(world.playSpeech(World::kSystemSink, QStringLiteral("The supplier ships the boxes on Friday."),
                                   QStringLiteral("en-gb+m3")));
    }

    // An agent reads the live transcript; the panel shows the same words.
    McpSession mcp(world);
    ASSERT_TRUE(mcp.start());
    QString live;
    ASSERT_TRUE(waitUntil(
        [&] {
          const QJsonObject answer = mcp.call(QStringLiteral("live_transcript"), {});
          live = answer.value(QStringLiteral("content")).toArray().at(0).toObject().value(QStringLiteral("text")).toString();
          return live.contains(QRegularExpression(QStringLiteral(R"(\b(the|of|and|to|in|is|it|that)\b)")));
        },
        60000))
        << live.toStdString() << world.appLog().toStdString();
    mcp.finish();
    QStringList words;
    for (const QString& word : live.split(QRegularExpression(QStringLiteral(R"([^A-Za-z']+)")), Qt::SkipEmptyParts))
      if (word.size() >= 4 && !words.contains(word)) words << word;
    QRect area = card->geometry;
    bool shown = false;
    // The newest words first: the card shows the latest lines, the first ones
    // scrolled away above them.
    for (auto word = words.crbegin(); word != words.crend() && !shown; ++word)
      shown = waitForTextOnCard(world, pid, *word, area, 3000);
    world.screenshot(QStringLiteral("parakeet-live-text"), area);
    EXPECT_TRUE(shown) << "the card shows none of " << words.join(u',').toStdString() << "; it reads:\n"
                       << world.desktop().readText(area).toStdString();
    EXPECT_FALSE(live.contains(QStringLiteral("boxes"))) << "these are Whisper's words: " << live.toStdString();

    ASSERT_TRUE(world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording")));
    const std::optional<QString> note = waitForAnotherNote(world, before, 300000);
    ASSERT_TRUE(note) << world.appLog().toStdString();
    const QString transcript = transcriptWords(*note);
    EXPECT_FALSE(transcript.isEmpty());
    EXPECT_FALSE(transcript.contains(QStringLiteral("boxes"))) << transcript.toStdString();
    const QString log = world.appLog();
    EXPECT_FALSE(log.contains(QStringLiteral("Parakeet final pass failed"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Parakeet isn't installed"))) << log.toStdString();
  }
  {
    Stage stage("Whisper picked in Settings while Parakeet is warm takes the very next take");
    ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000));
    ASSERT_TRUE(openSettings(world, pid)) << world.desktop().readText().toStdString();
    const std::optional<QRect> card = libraryWindow(world, pid);
    ASSERT_TRUE(card);
    ASSERT_TRUE(world.waitForLog(QStringLiteral("engine routed"), 60000)) << world.appLog().toStdString();

    const qsizetype beforePick = world.appLog().size();
    ASSERT_TRUE(parakeet.pickEngine(*card, QStringLiteral("Parakeet"), QStringLiteral("Whisper")))
        << world.desktop().readText(*card).toStdString();
    // No Whisper model on this hub: speech runs on the stand-in, and the row says so.
    ASSERT_TRUE(waitForText(world, QStringLiteral("Whisper detects the language"), *card, 20000))
        << world.desktop().readText(*card).toStdString();
    // The large model is not on this hub: its line says what failed, not that Whisper did.
    waitForText(world, QStringLiteral("could not be downloaded"), *card, 30000);
    world.screenshot(QStringLiteral("settings-whisper-chosen"), *card);
    const QString rowText = world.desktop().readText(*card);
    EXPECT_FALSE(rowText.contains(QStringLiteral("Whisper download failed"))) << rowText.toStdString();
    EXPECT_FALSE(rowText.contains(QStringLiteral("For languages Parakeet"))) << rowText.toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return world.appLog().mid(beforePick).contains(QStringLiteral("engine whisper (")); }, 20000))
        << "dictation was not re-armed on Whisper:\n" << world.appLog().mid(beforePick).toStdString();
    world.desktop().key(QStringLiteral("Escape"));

    std::unique_ptr<ChildProcess> target;
    qsizetype logBefore = 0;
    ASSERT_TRUE(parakeet.dictateIntoAnotherProgram(target, logBefore)) << world.appLog().toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return world.appLog().mid(logBefore).contains(QStringLiteral("dictation: insertion via")); },
                  120000))
        << "the take never landed:\n" << world.appLog().mid(logBefore).toStdString();
    world.screenshot(QStringLiteral("whisper-take"));
    const QString take = world.appLog().mid(logBefore);
    EXPECT_FALSE(take.contains(QStringLiteral("dictation: route "))) << "the take still went through the router:\n"
                                                                     << take.toStdString();
  }
}

}  // namespace
}  // namespace brevio::e2e
