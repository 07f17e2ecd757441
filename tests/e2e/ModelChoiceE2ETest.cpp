// The model a user chooses: a provider picked before it is set up, the
// first meeting's sheet with and without a keyring, a keyring that still
// waits for its first password, and the settings file edited by hand while
// the app runs.

#include "e2e/Desktop.h"
#include "e2e/Keyring.h"
#include "e2e/RecordedAudio.h"
#include "e2e/ScreenText.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

const QString kReply = QStringLiteral(
    "Supplier call\nThe launch moves to May.\n\n## Summary\nThe launch moves to May because the supplier is "
    "late.\n\n## Action items\n- Tell the customers");

QString storedProvider(const World& world) {
  return world.storedDefaults().value(QStringLiteral("brainProvider")).toString();
}

bool providerBecomes(const World& world, const QString& kind) {
  return waitUntil([&] { return storedProvider(world) == kind; }, 30000);
}

// Starts the app and opens Settings › Copilot › "Your own model"; the
// settings card.
std::optional<QRect> startAndOpenOwnModelPane(World& world) {
  if (!world.startApp()) return std::nullopt;
  const qint64 pid = world.app()->pid();
  if (!world.desktop().waitForTrayIcon(pid, 60000)) return std::nullopt;
  const std::optional<QRect> card = openSettings(world, pid);
  if (!card) return std::nullopt;
  if (!clickText(world, QStringLiteral("Copilot"), *card)) return std::nullopt;
  if (!clickText(world, QStringLiteral("Your own model"), *card)) return std::nullopt;
  return card;
}

// Types a key into the pane's key field (found by its placeholder) and
// presses Return, as a user saves it.
bool typeKey(World& world, const QRect& area, const QString& placeholder, const QString& key) {
  const std::optional<QRect> field = waitForText(world, placeholder, area);
  if (!field) return false;
  return world.desktop().click(field->center()) && world.desktop().typeText(key) &&
         world.desktop().key(QStringLiteral("Return"));
}

// Picks `title` in the pane's Provider menu, whose label shows `shown`.
bool pickProvider(World& world, const QRect& card, const QString& shown, const QString& title) {
  return clickText(world, shown, card) && clickText(world, title, QRect(card.left(), card.top(), card.width() + 300,
                                                                          card.height() + 200));
}

// A short meeting, recorded from the tray, and its note file.
std::optional<QString> recordAMeeting(World& world) {
  const qint64 pid = world.app()->pid();
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Start recording"))) return std::nullopt;
  if (!world.waitForLog(QStringLiteral("Recording started"), 60000)) return std::nullopt;
  pause(1000);  // a user's moment between Start and the first words
  world.playSpeech(World::kMicrophoneSink,
                   QStringLiteral("Good morning everyone. The supplier is late again with the parts, so we need to "
                                  "talk about the launch date today."));
  world.playSpeech(World::kSystemSink,
                   QStringLiteral("Then the launch moves to May. I will tell the customers this week and we meet "
                                  "again on Friday to confirm the plan."),
                   QStringLiteral("en-gb+m3"));
  // A user's moment after the last words before Stop, their tail in the recording.
  if (!waitForTheRecordingToRunOn(world, 1.0)) return std::nullopt;
  if (!world.desktop().chooseTrayMenuEntry(pid, QStringLiteral("Stop recording"))) return std::nullopt;
  return world.waitForFile(world.vault(), QStringLiteral(R"(^meetings/\d{4}/\d{2}/[^/]+\.md$)"), 300000);
}

// Where the sheet's own-key path puts its field and the lines under it,
// found from the path toggle: the small grey texts of the card (the field's
// placeholder, the note under it) escape text recognition over the whole
// screen and read only in their own area.
struct OwnKeyPath {
  QPoint keyField;
  QRect checkButton;
  QRect underField;
};

std::optional<OwnKeyPath> ownKeyPath(World& world) {
  const std::optional<QRect> ownKey = waitForText(world, QStringLiteral("Your own key"), std::nullopt);
  if (!ownKey) return std::nullopt;
  const QPoint toggle = ownKey->center();
  return OwnKeyPath{toggle + QPoint(-142, 87), QRect(toggle.x() + 34, toggle.y() + 70, 76, 36),
                    QRect(toggle.x() - 360, toggle.y() + 98, 460, 110)};
}

// Clicks the sheet's key field and types `key`, as a user who goes on only
// once the field shows it: Check, greyed while the field is empty, is ready
// to take it.
bool typeKeyInSheet(World& world, const OwnKeyPath& path, const QString& key) {
  if (!world.desktop().click(path.keyField)) return false;
  ScreenChange check(world, path.checkButton);
  return world.desktop().typeText(key) && check.settled(QStringLiteral("Check taking the typed key"), 30000);
}

// The paths the loopback server was asked for, in order, for a failure's
// message: a key check among them tells a key saved from one never saved.
std::string requestedPaths(World& world) {
  std::string paths;
  for (const ModelRequest& request : world.modelServer().requests())
    paths += request.method.toStdString() + ' ' + request.path.toStdString() + '\n';
  return paths.empty() ? "nothing\n" : paths;
}

bool readsUnderField(World& world, const OwnKeyPath& path, const QString& text, int timeoutMs = 30000) {
  return waitUntil([&] { return world.desktop().findText(text, path.underField).has_value(); }, timeoutMs);
}

// Nothing chosen yet, as on a new installation; the OpenAI checks and
// requests reach the world's loopback server.
void prepareNoModel(World& world) {
  world.removeDefault(QStringLiteral("brainProvider"));
  world.setDefault(QStringLiteral("openAIBaseURL"), world.modelServer().rootUrl());
  world.setDefault(QStringLiteral("kimiBaseURL"), world.modelServer().rootUrl());
  world.modelServer().setReply(kReply);
}

// Kimi in use with its key saved; picking OpenAI shows OpenAI's key field and
// Kimi stays in use until OpenAI's key is saved. "Local (Ollama)" before a
// model was chosen keeps the model in use too.
TEST(E2EModelChoice, AProviderNotSetUpYetShowsItsFieldsAndTheModelInUseStays) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  prepareNoModel(world);
  auto keyring = startKeyring(world);
  ASSERT_TRUE(keyring) << "the keyring did not start";
  const std::optional<QRect> card = startAndOpenOwnModelPane(world);
  ASSERT_TRUE(card) << world.desktop().readText().toStdString() << world.appLog().toStdString();
  ASSERT_TRUE(typeKey(world, *card, QStringLiteral("Kimi API key"), QStringLiteral("sk-kimi-1")))
      << world.desktop().readText(*card).toStdString();
  ASSERT_TRUE(providerBecomes(world, QStringLiteral("kimi"))) << world.desktop().readText(*card).toStdString();

  ASSERT_TRUE(pickProvider(world, *card, QStringLiteral("Kimi (K3)"), QStringLiteral("OpenAI (ChatGPT)")))
      << world.desktop().readText().toStdString();
  ASSERT_TRUE(waitForText(world, QStringLiteral("OpenAI API key"), *card)) << world.desktop().readText(*card).toStdString();
  EXPECT_TRUE(waitForText(world, QStringLiteral("Until an API key is saved"), *card))
      << world.desktop().readText(*card).toStdString();
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("Provider"), *card));
  world.screenshot(QStringLiteral("copilot-openai-not-set-up"), card->adjusted(-20, -20, 20, 20));
  EXPECT_EQ(storedProvider(world), QStringLiteral("kimi"));

  ASSERT_TRUE(typeKey(world, *card, QStringLiteral("OpenAI API key"), QStringLiteral("sk-openai-1")));
  ASSERT_TRUE(providerBecomes(world, QStringLiteral("openai"))) << world.desktop().readText(*card).toStdString();
  EXPECT_TRUE(waitForText(world, QStringLiteral("Verified"), *card, 30000)) << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("copilot-openai-set-up"), card->adjusted(-20, -20, 20, 20));

  ASSERT_TRUE(pickProvider(world, *card, QStringLiteral("OpenAI (ChatGPT)"), QStringLiteral("Local (Ollama)")))
      << world.desktop().readText().toStdString();
  EXPECT_TRUE(waitForText(world, QStringLiteral("Until a model is chosen"), *card))
      << world.desktop().readText(*card).toStdString();
  world.screenshot(QStringLiteral("copilot-local-not-set-up"), card->adjusted(-20, -20, 20, 20));
  EXPECT_EQ(storedProvider(world), QStringLiteral("openai"));
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("relay address"), *card));
}

// The first meeting without a model offers the sheet (the library's banner
// says "No model is set up" under it); a key typed on "Your
// own key" and "Done" saves it in the keyring, checks it, closes the sheet
// and puts the model in use: the library no longer says none is set up.
TEST(E2EModelChoice, DoneInTheFirstMeetingsSheetSavesTheTypedKey) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  prepareNoModel(world);
  world.setDefault(QStringLiteral("lastOwnBrain"), QStringLiteral("openai"));
  auto keyring = startKeyring(world);
  ASSERT_TRUE(keyring) << "the keyring did not start";
  ASSERT_TRUE(startAppAndOpenLibrary(world)) << world.appLog().toStdString();
  ASSERT_TRUE(recordAMeeting(world)) << world.appLog().toStdString();

  ASSERT_TRUE(waitForText(world, QStringLiteral("How should Tavlin write your notes?"), std::nullopt, 60000))
      << world.desktop().readText().toStdString();
  waitUntilStill(world, QStringLiteral("the sheet that asks how notes are written"));
  world.screenshot(QStringLiteral("sheet-with-keyring"));
  const std::optional<OwnKeyPath> path = ownKeyPath(world);
  ASSERT_TRUE(path) << world.desktop().readText().toStdString();
  EXPECT_TRUE(readsUnderField(world, *path, QStringLiteral("keyring"))) << world.desktop().readText(path->underField).toStdString();
  const bool typed = typeKeyInSheet(world, *path, QStringLiteral("sk-openai-typed"));
  world.screenshot(QStringLiteral("sheet-key-typed"));
  ASSERT_TRUE(typed) << "the typed key never showed in the field\n" << world.desktop().readText().toStdString();
  ASSERT_TRUE(clickText(world, QStringLiteral("Done"), QRect(0, 0, 1280, 800)));
  // What the keyring said is in the log.
  ASSERT_TRUE(providerBecomes(world, QStringLiteral("openai")))
      << world.desktop().readText().toStdString() << "the model server was asked for:\n" << requestedPaths(world)
      << world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("How should Tavlin")).has_value(); },
                        20000))
      << world.desktop().readText().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("No model is set up")).has_value(); },
                        30000))
      << world.desktop().readText().toStdString();
  world.screenshot(QStringLiteral("sheet-closed-model-in-use"));
  // The key was checked with OpenAI's models list.
  bool checked = false;
  for (const ModelRequest& request : world.modelServer().requests())
    checked = checked || (request.path == "/v1/models" && request.header("authorization") == "Bearer sk-openai-typed");
  EXPECT_TRUE(checked);
}

// Without a keyring the sheet does not promise one: it says what Settings
// says, "Done" with a key says why it was not saved, and the note without a
// summary gives the real reason, not "try again".
TEST(E2EModelChoice, WithoutAKeyringTheSheetAndTheNoteSayWhy) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  prepareNoModel(world);
  world.setDefault(QStringLiteral("lastOwnBrain"), QStringLiteral("openai"));
  ASSERT_TRUE(startAppAndOpenLibrary(world)) << world.appLog().toStdString();
  ASSERT_TRUE(recordAMeeting(world)) << world.appLog().toStdString();

  ASSERT_TRUE(waitForText(world, QStringLiteral("How should Tavlin write your notes?"), std::nullopt, 60000))
      << world.desktop().readText().toStdString();
  const std::optional<OwnKeyPath> path = ownKeyPath(world);
  ASSERT_TRUE(path) << world.desktop().readText().toStdString();
  const bool said = readsUnderField(world, *path, QStringLiteral("No keyring is running"));
  world.screenshot(QStringLiteral("sheet-without-keyring"));
  ASSERT_TRUE(said) << world.desktop().readText(path->underField).toStdString();
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("stays in"), path->underField));
  ASSERT_TRUE(typeKeyInSheet(world, *path, QStringLiteral("sk-openai-typed")))
      << "the typed key never showed in the field\n" << world.desktop().readText().toStdString();
  ScreenChange regrown(world);
  ASSERT_TRUE(clickText(world, QStringLiteral("Done"), QRect(0, 0, 1280, 800)));
  regrown.settled(QStringLiteral("the sheet saying the key was not saved"));
  // The card re-centres on its new height: look again.
  const std::optional<OwnKeyPath> grown = ownKeyPath(world);
  ASSERT_TRUE(grown) << world.desktop().readText().toStdString();
  ASSERT_TRUE(readsUnderField(world, *grown, QStringLiteral("was not saved")))
      << world.desktop().readText(grown->underField).toStdString();
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("How should Tavlin write your notes?")));
  world.screenshot(QStringLiteral("sheet-done-without-keyring"));
  EXPECT_FALSE(world.storedDefaults().contains(QStringLiteral("brainProvider")));

  ASSERT_TRUE(clickText(world, QStringLiteral("Later"), QRect(0, 0, 1280, 800)));
  ASSERT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("How should Tavlin")).has_value(); },
                        10000));
  const std::optional<QRect> today = waitForText(world, QStringLiteral("Today"), std::nullopt);
  ASSERT_TRUE(today) << world.desktop().readText().toStdString();
  ASSERT_TRUE(world.desktop().click(today->center() + QPoint(60, 32)));
  ASSERT_TRUE(waitForText(world, QStringLiteral("No summary"), std::nullopt, 30000))
      << world.desktop().readText().toStdString();
  waitUntilStill(world, QStringLiteral("the note without a model"));
  world.screenshot(QStringLiteral("note-without-model"));
  EXPECT_TRUE(world.desktop().findText(QStringLiteral("Pick a model in Settings")))
      << world.desktop().readText().toStdString();
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("couldn't be written")))
      << world.desktop().readText().toStdString();
}

// Whether the loopback server was sent a request carrying `key` (a key check
// runs only once the key is saved).
bool askedWithKey(World& world, const QByteArray& key) {
  for (const ModelRequest& request : world.modelServer().requests())
    for (const auto& [name, value] : request.headers)
      if (value.contains(key)) return true;
  return false;
}

// A keyring that waits for its first password: saving a key opens the
// desktop's prompt for it, and while the prompt is open the pane says it
// waits, not "Not saved". Once the user chooses the password, the key is
// saved (and then checked) without being typed again.
TEST(E2EModelChoice, AKeyForAKeyringAskingForItsFirstPasswordIsSavedOnceTheUserAnswers) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  prepareNoModel(world);
  auto keyring = startKeyring(world, KeyringCondition::AwaitingFirstPassword);
  ASSERT_TRUE(keyring) << "the keyring did not start";
  const std::optional<QRect> card = startAndOpenOwnModelPane(world);
  ASSERT_TRUE(card) << world.desktop().readText().toStdString() << world.appLog().toStdString();
  // The desktop's password prompt, as a session provides it.
  auto prompter = world.startProgram(QStringLiteral("prompter"), QStringLiteral("/usr/libexec/gcr-prompter"), {}, false);
  ASSERT_TRUE(prompter);
  ASSERT_TRUE(waitFor(QStringLiteral("the password prompt on the session bus"),
                      [&] { return world.busNameHasOwner(QStringLiteral("org.gnome.keyring.SystemPrompter")); }, 30000))
      << prompter->output().toStdString();
  ASSERT_TRUE(typeKey(world, *card, QStringLiteral("Kimi API key"), QStringLiteral("sk-kimi-waits")))
      << world.desktop().readText(*card).toStdString();
  const std::optional<QRect> prompt = waitForText(world, QStringLiteral("Continue"), std::nullopt, 30000);
  ASSERT_TRUE(prompt) << world.desktop().readText().toStdString() << world.appLog().toStdString();
  const bool waits = waitUntil(
      [&] { return world.desktop().findText(QStringLiteral("Waiting"), *card).has_value(); }, 30000);
  world.screenshot(QStringLiteral("copilot-waiting-keyring"));
  ASSERT_TRUE(waits) << world.desktop().readText(*card).toStdString() << world.appLog().toStdString();
  pause(5000);  // a user who takes a while to answer the prompt: the key stays waiting, never refused
  EXPECT_FALSE(world.desktop().findText(QStringLiteral("not saved"), *card));
  EXPECT_FALSE(askedWithKey(world, "sk-kimi-waits"));

  // The user chooses the new keyring's password, twice, and continues.
  ASSERT_TRUE(world.desktop().typeText(QStringLiteral("chosen-password")));
  ASSERT_TRUE(world.desktop().key(QStringLiteral("Tab")));
  ASSERT_TRUE(world.desktop().typeText(QStringLiteral("chosen-password")));
  waitUntilStill(world, QStringLiteral("the prompt with both passwords typed"), *prompt);
  world.screenshot(QStringLiteral("keyring-prompt-answered"));
  ASSERT_TRUE(world.desktop().click(prompt->center()));
  const bool saved = waitUntil([&] { return askedWithKey(world, "sk-kimi-waits"); }, 30000);
  // The desktop's own fault, about one new keyring in 256: the daemon and
  // its prompter derive the password's key from their shared secret each
  // their own way when that secret starts with a zero byte, so the daemon
  // cannot read the password it was sent, makes no keyring and says so in
  // its log. The keyring then never opens and the key rightly keeps waiting.
  if (!saved && keyring->output().contains("Cannot import an invalid key"))
    GTEST_SKIP() << "the keyring daemon could not read the password its prompter sent it (its log: "
                 << keyring->output().trimmed().toStdString() << "), so no keyring was made to save the key in";
  ASSERT_TRUE(saved) << world.desktop().readText(*card).toStdString() << world.appLog().toStdString();
  EXPECT_TRUE(waitUntil([&] { return !world.desktop().findText(QStringLiteral("Waiting"), *card).has_value(); }, 20000))
      << world.desktop().readText(*card).toStdString();
  EXPECT_EQ(storedProvider(world), QStringLiteral("kimi"));
  world.screenshot(QStringLiteral("copilot-keyring-opened"), card->adjusted(-20, -20, 20, 20));
}

// The settings file edited by hand while the app runs: the next meeting's
// note is written by the model named there, though nothing announced it.
TEST(E2EModelChoice, AHandEditOfTheChosenModelIsUsedAtOnce) {
  World world;
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  world.modelServer().setReply(kReply);
  world.setDefault(QStringLiteral("ollamaBaseURL"), world.modelServer().rootUrl());
  world.setDefault(QStringLiteral("ollamaModel"), FakeModelServer::modelName());
  ASSERT_TRUE(world.startApp());
  const qint64 pid = world.app()->pid();
  ASSERT_TRUE(world.desktop().waitForTrayIcon(pid, 60000)) << world.appLog().toStdString();
  ASSERT_EQ(storedProvider(world), QStringLiteral("custom"));

  // The user opens the file once the launch has settled: its first writes
  // (the dictation engine, the vault's first sight, the speech model's first
  // fetch) land in the first seconds, and one made just as the editor saves
  // can still write over the edit.
  world.waitForLog(QStringLiteral("whisper large: fetch failed"), 60000);
  pause(3000);
  const QString path = world.configHome() + QStringLiteral("/Brevio/defaults.json");
  QJsonObject edited = world.storedDefaults();
  edited.insert(QStringLiteral("brainProvider"), QStringLiteral("local"));
  {
    // As an editor saves it: the whole file written anew, in place.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(edited).toJson());
  }
  pause(2000);  // a span in which the app must not write over the edit
  ASSERT_EQ(storedProvider(world), QStringLiteral("local")) << "the app wrote over the edit";

  const std::optional<QString> note = recordAMeeting(world);
  ASSERT_TRUE(note) << world.appLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !world.modelServer().completionRequests().isEmpty(); }, 120000))
      << world.appLog().toStdString();
  EXPECT_EQ(world.modelServer().completionRequests().last().path, QByteArray("/api/chat"));
  EXPECT_EQ(storedProvider(world), QStringLiteral("local"));
}

}  // namespace
}  // namespace brevio::e2e
