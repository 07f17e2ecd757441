#include "settings/GeneralPage.h"

#include "platform/core/Analytics.h"
#include "platform/core/NotificationCenter.h"
#include "meeting/ICalendarStore.h"
#include "platform/core/UserDefaults.h"
#include "settings/CalendarSourcesSection.h"
#include "platform/desktop/X11ScreenGrab.h"
#include "platform/speech/ScriptedParakeetBackend.h"
#include "screen/ScreenContextSettingsRows.h"
#include "screen/ScreenRecordingPermission.h"
#include "settings/PanelPlacementPicker.h"
#include "settings/SettingsFixture.h"
#include "settings/SpeechSettingsSection.h"
#include "speech/parakeet/MeetingEngineChoice.h"
#include "speech/whisper/ModelLoadCoordinator.h"
#include "speech/whisper/WhisperModelFiles.h"
#include "ui/SegmentToggle.h"
#include "ui/SettingsControlRows.h"
#include "support/MatrixPathsUnderTest.h"
#include "support/RenderedContrast.h"
#include "support/TestSupport.h"
#include "ui/SettingsFields.h"
#include "ui/PopupAppearance.h"
#include "ui/Theme.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTest>

namespace brevio {
namespace {

using test::SettingsTest;

class GeneralPageTest : public SettingsTest {
 protected:
  GeneralPageTest() {
    Analytics::resetState();
    Analytics::setLaunchArguments({QStringLiteral("tavlin")});
    m_microphones->list = {{1, QStringLiteral("usb-mic"), QStringLiteral("USB Microphone"), false, true, {}, {}, 48000, 1}};
  }
  ~GeneralPageTest() override { Analytics::resetState(); }

  int count(const char* notification) {
    return int(std::count(posted.begin(), posted.end(), QLatin1String(notification)));
  }
  void listen(const char* notification) {
    NotificationCenter::shared().observe(QLatin1String(notification), &context,
                                         [this, notification](const QVariant&) { posted << notification; });
  }
  QStringList events() const {
    QStringList list;
    for (const Analytics::Event& event : Analytics::queuedEvents()) list << event.name + QLatin1Char('=') + event.label;
    return list;
  }

  QObject context;
  QStringList posted;
};

QLabel* labelReading(const QWidget& root, const QString& text) {
  for (QLabel* label : root.findChildren<QLabel*>())
    if (label->text() == text) return label;
  return nullptr;
}

// After switching between light and dark with the pane open, the "Meeting
// panel" label kept the colour of the appearance it was built in.
TEST_F(GeneralPageTest, LabelsFollowALiveSwitchOfAppearance) {
  QWidget window;
  Theme::setAppearanceName(&window, QStringLiteral("light"));
  auto* page = new GeneralPage(&window);
  window.resize(700, 900);
  page->resize(700, 900);
  // Shown, as in the app: a hidden scroll area squeezes its content into the
  // viewport, and a label squeezed to no height is never drawn.
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QLabel* label = labelReading(*page, QStringLiteral("Meeting panel"));
  ASSERT_NE(label, nullptr);
  label->grab();
  EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::primaryLabel(label));
  Theme::setAppearanceName(&window, QStringLiteral("dark"));
  label->grab();
  EXPECT_EQ(label->palette().color(QPalette::WindowText), Theme::ink(1).dark);
}

TEST_F(GeneralPageTest, FreshSettingsShowTheirDefaults) {
  GeneralPage page;
  EXPECT_FALSE(page.loginRow()->isOn());
  EXPECT_TRUE(page.dockRow()->isOn());
  EXPECT_EQ(page.appearanceControl()->selection(), 0);
  EXPECT_TRUE(page.callPromptRow()->isOn());
  EXPECT_TRUE(page.preRollRow()->isOn());
  EXPECT_TRUE(page.usageRow()->isOn());
  EXPECT_FALSE(page.crashRow()->isOn());
  EXPECT_EQ(page.retentionMenu()->value(), QStringLiteral("Never"));
  EXPECT_EQ(page.microphoneMenu()->value(), QStringLiteral("Automatic"));
  EXPECT_EQ(page.microphoneRow()->caption()->text(), QStringLiteral("Choose the mic for your recordings."));
  EXPECT_FALSE(page.updateButton()->isEnabled());
  EXPECT_FALSE(page.installUpdatesRow()->toggle()->isEnabled());
  EXPECT_EQ(page.placementPicker()->placement(), PanelPlacement::automatic);
}

// The calendars Tavlin reads are listed with Remove; Add lists what the
// user picks, or says why it cannot be a calendar.
TEST_F(GeneralPageTest, CalendarsAreListedAddedAndRemoved) {
  const QString folder = test::makeTempFolder(QStringLiteral("calendars"));
  std::optional<QString> picked = folder;
  QWidget* askedFrom = nullptr;
  CalendarSourcesSection section(nullptr, [&](QWidget* anchor) {
    askedFrom = anchor;
    return picked;
  });
  EXPECT_TRUE(section.shownSources().isEmpty());
  section.addChosen();
  // The chooser's menu hangs from the button, not from the whole section.
  ASSERT_TRUE(askedFrom);
  EXPECT_EQ(askedFrom->objectName(), QStringLiteral("addCalendar"));
  EXPECT_EQ(section.shownSources(), QStringList{folder});
  EXPECT_TRUE(section.problem().isEmpty());
  picked = QStringLiteral("http://calendar.example.org/team.ics");
  section.addChosen();
  EXPECT_EQ(section.shownSources(), QStringList{folder});
  EXPECT_EQ(section.problem(),
            QStringLiteral("Tavlin subscribes to calendars at https:// or webcal:// addresses. Check the address."));
  picked = std::nullopt;  // cancelled
  section.addChosen();
  EXPECT_EQ(section.shownSources(), QStringList{folder});
  section.remove(folder);
  EXPECT_TRUE(section.shownSources().isEmpty());
  EXPECT_TRUE(UserDefaults::standard().stringList(QLatin1String(kCalendarSourcesKey)).isEmpty());
  GeneralPage page;
  EXPECT_TRUE(page.calendarsSection());
}

TEST_F(GeneralPageTest, ALoginItemFailureShowsTheRealStateAndAWarning) {
  m_login.fails = true;
  GeneralPage page;
  page.loginRow()->setOn(true);
  EXPECT_FALSE(page.loginRow()->isOn());
  EXPECT_TRUE(page.loginRow()->caption()->isVisibleTo(&page));
  EXPECT_EQ(page.loginRow()->caption()->text(), QString::fromLatin1(GeneralPage::kLoginError));
  EXPECT_EQ(page.loginRow()->caption()->tone(), SettingCaption::Tone::warning);
  m_login.fails = false;
  page.loginRow()->setOn(true);
  EXPECT_TRUE(m_login.enabled);
  EXPECT_FALSE(page.loginRow()->caption()->isVisibleTo(&page));
}

TEST_F(GeneralPageTest, SwitchesWriteTheirKeysAndAnnounceOncePerChange) {
  listen(kCallSettingsChangedNotification);
  listen(kAppearanceChangedNotification);
  int crashConsent = -1;
  settingsHooks().setCrashReportConsent = [&](bool on) { crashConsent = on; };
  GeneralPage page;
  page.callPromptRow()->setOn(false);
  page.preRollRow()->setOn(false);
  EXPECT_EQ(count(kCallSettingsChangedNotification), 2);
  EXPECT_FALSE(callPromptEnabled());
  EXPECT_FALSE(preRollEnabled());
  page.dockRow()->setOn(false);
  EXPECT_EQ(defaults().value(QStringLiteral("showInDock")), QVariant(false));
  page.usageRow()->setOn(false);
  EXPECT_FALSE(Analytics::isEnabled());
  EXPECT_EQ(defaults().value(QStringLiteral("shareUsageStats")), QVariant(false));
  page.crashRow()->setOn(true);
  EXPECT_EQ(crashConsent, 1);
  page.appearanceControl()->click(2);
  EXPECT_EQ(defaults().string(QStringLiteral("appearance")), QStringLiteral("dark"));
  EXPECT_EQ(count(kAppearanceChangedNotification), 1);
}

TEST_F(GeneralPageTest, MicrophoneChoicesAndAMissingMicrophone) {
  {
    GeneralPage page;
    page.chooseMicrophone(QStringLiteral("usb-mic"));
    EXPECT_EQ(defaults().string(QStringLiteral("meetingInputDeviceUID")), QStringLiteral("usb-mic"));
    EXPECT_EQ(page.microphoneMenu()->value(), QStringLiteral("USB Microphone"));
    page.chooseMicrophone(std::nullopt);
    EXPECT_FALSE(defaults().hasStoredValue(QStringLiteral("meetingInputDeviceUID")));
    EXPECT_EQ(page.microphoneMenu()->menu()->actions().size(), 3);  // Automatic, divider, the USB microphone
    page.chooseMicrophone(QStringLiteral("usb-mic"));
  }
  m_microphones->list.clear();  // unplugged
  GeneralPage page;
  EXPECT_EQ(page.microphoneMenu()->value(), QStringLiteral("Not connected"));
  EXPECT_EQ(page.microphoneRow()->caption()->tone(), SettingCaption::Tone::warning);
  EXPECT_EQ(defaults().string(QStringLiteral("meetingInputDeviceUID")), QStringLiteral("usb-mic"));
}

TEST_F(GeneralPageTest, RetentionWritesRecordsAndSweepsOnlyOnAChange) {
  int sweeps = 0;
  settingsHooks().expireRecordings = [&] { ++sweeps; };
  GeneralPage page;
  page.chooseRetention(0);
  EXPECT_FALSE(defaults().hasStoredValue(QStringLiteral("audioRetentionDays")));
  EXPECT_TRUE(events().isEmpty());
  page.chooseRetention(7);
  EXPECT_EQ(defaults().integer(QStringLiteral("audioRetentionDays")), 7);
  EXPECT_EQ(page.retentionMenu()->value(), QStringLiteral("After 7 days"));
  page.chooseRetention(0);
  EXPECT_EQ(defaults().value(QStringLiteral("audioRetentionDays")), QVariant(0));
  EXPECT_EQ(events(), (QStringList{"audio_retention_set=7d", "audio_retention_set=off"}));
  EXPECT_EQ(sweeps, 1);
}

TEST_F(GeneralPageTest, IncludeScreenStoresItsSwitchAndShowsKeepAndDescribeOnlyWhileOn) {
  listen(ScreenRecordingPermission::kEnabledChangedNotification);
  int expiries = 0;
  settingsHooks().expireScreenFrames = [&] { ++expiries; };
  GeneralPage page;
  ScreenContextSettingsRows* rows = page.screenRows();
  EXPECT_FALSE(rows->includeRow()->isOn());
  EXPECT_FALSE(rows->keepRow()->isVisibleTo(&page));
  EXPECT_FALSE(rows->describeRow()->isVisibleTo(&page));
  EXPECT_EQ(rows->keepMenu()->value(), QStringLiteral("30 days"));

  rows->includeRow()->setOn(true);
  EXPECT_TRUE(defaults().boolean(QLatin1String(ScreenRecordingPermission::kEnabledKey)));
  EXPECT_EQ(count(ScreenRecordingPermission::kEnabledChangedNotification), 1);
  EXPECT_TRUE(rows->keepRow()->isVisibleTo(&page));
  EXPECT_TRUE(rows->describeRow()->isVisibleTo(&page));
  // Without an X display nothing can be photographed, and the row says so.
  EXPECT_EQ(rows->includeRow()->caption()->text(), X11ScreenGrab::displayReachable()
                                                       ? QStringLiteral("Let agents follow what's on screen.")
                                                       : QStringLiteral("Needs screen access to start."));

  // A new keep limit is stored and expires what it no longer keeps; the
  // same limit again changes nothing.
  rows->setKeepDays(7);
  rows->setKeepDays(7);
  EXPECT_EQ(defaults().integer(QLatin1String(ScreenRecordingPermission::kKeepDaysKey)), 7);
  EXPECT_EQ(rows->keepMenu()->value(), QStringLiteral("7 days"));
  EXPECT_EQ(expiries, 1);
  rows->setKeepDays(0);
  EXPECT_EQ(rows->keepMenu()->value(), QStringLiteral("Forever"));
  EXPECT_EQ(ScreenRecordingPermission::keepDays(), 0);

  // Descriptions are off until the user says yes.
  EXPECT_FALSE(rows->describeRow()->isOn());
  rows->describeRow()->setOn(true);
  EXPECT_TRUE(ScreenRecordingPermission::descriptionsAllowed());

  rows->includeRow()->setOn(false);
  EXPECT_FALSE(ScreenRecordingPermission::isEnabled());
  EXPECT_FALSE(rows->keepRow()->isVisibleTo(&page));
}

TEST_F(GeneralPageTest, TwoPlacementPickersStayInStep) {
  PanelPlacementPicker first;
  PanelPlacementPicker second;
  listen(kPanelPlacementChangedNotification);
  first.pick(PanelPlacement::alwaysFloating);
  EXPECT_EQ(second.placement(), PanelPlacement::alwaysFloating);
  first.pick(PanelPlacement::alwaysFloating);
  EXPECT_EQ(count(kPanelPlacementChangedNotification), 1);
  EXPECT_EQ(defaults().string(QStringLiteral("panelPlacement")), QStringLiteral("alwaysFloating"));
}

TEST_F(GeneralPageTest, UpdatesFollowTheUpdaterAndOnboarding) {
  int checks = 0;
  bool onboarding = true;
  bool automatic = false;
  SettingsHooks& hooks = settingsHooks();
  hooks.updaterStarted = [] { return true; };
  hooks.canCheckForUpdates = [] { return true; };
  hooks.onboardingBlocksUpdates = [&] { return onboarding; };
  hooks.checkForUpdates = [&] { ++checks; };
  hooks.availableVersion = [] { return std::optional<QString>(QStringLiteral("2.0")); };
  hooks.automaticUpdatesAllowed = [] { return true; };
  hooks.automaticallyDownloadsUpdates = [&] { return automatic; };
  hooks.setAutomaticallyDownloadsUpdates = [&](bool on) { automatic = on; };
  {
    GeneralPage page;
    EXPECT_EQ(page.updateButton()->text(), QStringLiteral("Install update"));
    EXPECT_EQ(page.versionRow()->caption()->text(), QStringLiteral("An update is ready to install."));
    EXPECT_FALSE(page.updateButton()->isEnabled());
    page.checkForUpdatesNow();
    EXPECT_EQ(checks, 0);
  }
  onboarding = false;
  GeneralPage page;
  page.updateButton()->click();
  EXPECT_EQ(checks, 1);
  page.installUpdatesRow()->setOn(true);
  EXPECT_TRUE(automatic);
}

TEST(SpeechSection, TextsFollowTheEngineAndDownloadStates) {
  using State = ParakeetModel::State;
  using Preference = DictationEnginePreference;
  struct Case {
    Preference preference;
    State state;
    double progress;
    const char* message;
    bool warm;
    const char* text;
    bool standIn = false;
    bool whisperFails = false;
    bool noModelYet = false;
  };
  const QList<Case> cases = {
      {Preference::whisper, State::Installed, 0, "", true,
       "Whisper recognises your speech and detects the language from your voice."},
      {Preference::parakeet, State::Installed, 0, "", true, "Switches to Whisper by itself for other languages."},
      {Preference::parakeet, State::Downloading, 0, "", false,
       "Downloading Parakeet, about 2.5 GB. Whisper is used until it's ready."},
      {Preference::parakeet, State::Downloading, 0.004, "", false,
       "Downloading Parakeet, 0 %. Whisper is used until it's ready."},
      {Preference::parakeet, State::Downloading, 0.995, "", false,
       "Downloading Parakeet, 100 %. Whisper is used until it's ready."},
      {Preference::parakeet, State::Failed, 0, "No space left.", false,
       "Parakeet could not be set up: No space left. Pick it again to retry. Whisper is used meanwhile."},
      // The failure's own "try again" is the pick again, said once.
      {Preference::parakeet, State::Failed, 0, "The model hub did not answer. Try again later.", false,
       "Parakeet could not be set up: The model hub did not answer. Pick it again to retry. Whisper is used "
       "meanwhile."},
      {Preference::parakeet, State::Failed, 0, "The speech model download stopped. Check your connection and try again.",
       false,
       "Parakeet could not be set up: The speech model download stopped. Check your connection, then pick Parakeet "
       "again. Whisper is used meanwhile."},
      // On the stand-in, the row names it, as the note under it does.
      {Preference::parakeet, State::Failed, 0, "No space left.", false,
       "Parakeet could not be set up: No space left. Pick it again to retry. The built-in English model is used "
       "meanwhile.",
       true},
      {Preference::parakeet, State::Installed, 0, "", false,
       "Loading Parakeet, which can take minutes after an update. Dictation uses the built-in English model until "
       "it's ready.",
       true},
      {Preference::whisper, State::Installed, 0, "", true,
       "Whisper detects the language from your voice once its model has downloaded.", true},
      // Whisper's model is there but does not load: the built-in model serves, and the row says so.
      {Preference::parakeet, State::Failed, 0, "No space left.", false,
       "Parakeet could not be set up: No space left. Pick it again to retry. The built-in English model is used "
       "meanwhile. Whisper's model does not load.",
       false, true},
      {Preference::parakeet, State::Downloading, 0, "", false,
       "Downloading Parakeet, about 2.5 GB. The built-in English model is used until it's ready.", false, true},
      {Preference::whisper, State::Installed, 0, "", true,
       "Whisper's model does not load, so the built-in English model recognises your speech until it does.", false,
       true},
      // No model on disk at all (the hub is silent, nothing came): no model is named as serving.
      {Preference::parakeet, State::Downloading, 0, "", false,
       "Downloading Parakeet, about 2.5 GB. Speech is recognised once a model has downloaded.", false, false, true},
      {Preference::parakeet, State::Downloading, 0.42, "", false,
       "Downloading Parakeet, 42 %. Speech is recognised once a model has downloaded.", false, false, true},
      {Preference::parakeet, State::Failed, 0, "No space left.", false,
       "Parakeet could not be set up: No space left. Pick it again to retry. No other speech model has downloaded "
       "yet.",
       false, false, true},
      {Preference::parakeet, State::Verifying, 0, "", false, "Checking Parakeet. Speech is recognised once it's ready.",
       false, false, true},
      {Preference::parakeet, State::Installed, 0, "", false,
       "Loading Parakeet, which can take minutes after an update. Dictation works once it's ready.", false, false,
       true},
      {Preference::whisper, State::Installed, 0, "", true,
       "Whisper recognises your speech once its model has downloaded.", false, false, true},
      // Once the built-in model took over, it is the one named.
      {Preference::parakeet, State::Downloading, 0, "", false,
       "Downloading Parakeet, about 2.5 GB. The built-in English model is used until it's ready.", true, false, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(engineStatusText(c.preference, ParakeetModel::Status{c.state, c.progress, QString::fromUtf8(c.message)},
                               c.warm, c.standIn, c.whisperFails, c.noModelYet)
                  .toStdString(),
              c.text);

  // A hub without Parakeet: nothing to retry there, and Whisper is the engine in use.
  const ParakeetModel::Status notOffered{State::Failed, 0,
                                         QStringLiteral("The model hub at huggingface.co does not offer x (HTTP 404)."),
                                         true};
  EXPECT_EQ(engineStatusText(Preference::parakeet, notOffered, false, false),
            QStringLiteral("The model hub at huggingface.co does not offer x (HTTP 404). Whisper recognises your "
                           "speech meanwhile. To use Parakeet, pick it again once the hub offers it."));
  EXPECT_EQ(engineInUse(Preference::parakeet, notOffered), Preference::whisper);
  EXPECT_EQ(engineInUse(Preference::parakeet, ParakeetModel::Status{State::Failed, 0, QStringLiteral("No space left."),
                                                                    false}),
            Preference::parakeet);

  using Kind = WhisperLargeDownload::Kind;
  EXPECT_EQ(whisperDownloadText(WhisperLargeDownload::Status::of(Kind::downloading, 0.5)),
            QStringLiteral("Downloading Whisper for more languages, 50 %"));
  EXPECT_EQ(whisperDownloadText(WhisperLargeDownload::Status::of(Kind::ready)), std::nullopt);
  // The large model failed; the Whisper in use works.
  EXPECT_EQ(whisperDownloadText(WhisperLargeDownload::Status::of(Kind::failed)),
            QStringLiteral("Whisper for more languages could not be downloaded."));
  // The hub's own answer says what a retry meets.
  EXPECT_EQ(whisperDownloadText(WhisperLargeDownload::Status::failedBecause(
                QStringLiteral("The model hub at huggingface.co answered HTTP 503 for x. Try again later."))),
            QStringLiteral("Whisper for more languages could not be downloaded: The model hub at huggingface.co "
                           "answered HTTP 503 for x. Try again later."));
  // Once in, it is what meeting notes come from, while Whisper transcribes them.
  EXPECT_EQ(whisperDownloadText(WhisperLargeDownload::Status::of(Kind::ready), true),
            QStringLiteral("Whisper for more languages is installed: meeting notes now come from it."));
  EXPECT_EQ(whisperDownloadText(WhisperLargeDownload::Status::of(Kind::ready), false), std::nullopt);
  EXPECT_TRUE(hidesFallbackRow(DictationEnginePreference::parakeet, State::Installed, true));
  EXPECT_FALSE(hidesFallbackRow(DictationEnginePreference::parakeet, State::Installed, false));
  EXPECT_FALSE(hidesFallbackRow(DictationEnginePreference::whisper, State::Installed, true));
}

// The stand-in note speaks of the speech in use: not under a warm Parakeet,
// never for a stand-in that is not installed.
TEST(SpeechSection, TheStandInNoteShowsOnlyWhileTheStandInServes) {
  using State = ParakeetModel::State;
  using Preference = DictationEnginePreference;
  struct Case {
    Preference preference;
    State state;
    bool warm;
    bool installed;
    bool shows;
  };
  const QList<Case> cases = {
      {Preference::parakeet, State::Installed, true, true, false},
      {Preference::parakeet, State::Installed, false, true, true},
      {Preference::parakeet, State::Downloading, false, true, true},
      {Preference::whisper, State::Installed, true, true, true},
      {Preference::whisper, State::NotInstalled, false, false, false},
      {Preference::parakeet, State::Downloading, false, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(showsStandInNote(c.preference, c.state, c.warm, c.installed), c.shows)
        << int(c.preference) << "/" << int(c.state) << "/" << c.warm << "/" << c.installed;
}

TEST(SpeechSection, AModelThatWouldNotLoadSaysWhy) {
  const QString why = QStringLiteral("The model file is damaged. Pick Whisper again to download it anew.");
  EXPECT_EQ(whisperLoadFailureText(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(whisperLoadFailureText(why, std::nullopt), QStringLiteral("Whisper's model could not be loaded: ") + why);
  EXPECT_EQ(whisperLoadFailureText(std::nullopt, why), QStringLiteral("Whisper's model could not be loaded: ") + why);
}

TEST_F(GeneralPageTest, TheSpeechRowSaysWhyAWhisperModelWouldNotLoad) {
  const QString base = QString::fromLatin1(kWhisperBase);
  const QString why = QStringLiteral("The model file is damaged. Pick Whisper again to download it anew.");
  SpeechSettingsSection section;
  EXPECT_TRUE(section.loadFailureNote()->isHidden());
  ModelLoadCoordinator::shared().recordLoadFailure(base, why);
  // This run's reason with no files kept for it: nothing to download again.
  section.show();
  EXPECT_FALSE(section.loadFailureNote()->isHidden());
  EXPECT_EQ(section.loadFailureNote()->text(), QStringLiteral("Whisper's model could not be loaded: ") + why);
  EXPECT_TRUE(section.downloadAgainButton()->isHidden());
  ModelLoadCoordinator::shared().recordLoadFailure(base, std::nullopt);
  section.hide();
  section.show();
  EXPECT_TRUE(section.loadFailureNote()->isHidden());
}

// A processor whose bf16 products failed their check: the speech row says
// that speech runs on the slower fp32 products, and nothing is to be done.
TEST_F(GeneralPageTest, TheSpeechRowSaysWhenTheFasterMatrixProductsWereRefused) {
  SpeechSettingsSection section;
  EXPECT_TRUE(section.matrixPathNote()->isHidden());
  {
    const test::MatrixPathChecksSpoiled spoiled;
    ASSERT_EQ(engine::checkedMatrixPath(engine::MatrixPath::amxBf16, 32, 64), engine::fp32MatrixPath());
    // Sized once shown, so that the height holds the note.
    section.show();
    section.resize(640, section.heightForWidth(640));
    EXPECT_FALSE(section.matrixPathNote()->isHidden());
    EXPECT_EQ(section.matrixPathNote()->text(),
              QStringLiteral("This processor's AMX bf16 matrix products gave wrong results in a check, so speech is "
                             "recognised with fp32 matrix products instead, which are slower. Nothing needs to be done."));
    test::saveScreenshot(&section, QStringLiteral("speech-matrix-products-refused"));
    section.hide();
  }
  section.show();
  EXPECT_TRUE(section.matrixPathNote()->isHidden());
}

// Whole files that did not load in an earlier run: the reason kept beside
// them shows, with "Download again", which fetches the model anew.
TEST_F(GeneralPageTest, AWholeModelThatDoesNotLoadOffersToDownloadItAgain) {
  const QString base = QString::fromLatin1(kWhisperBase);
  const QString why = QStringLiteral("num_mel_bins is missing or out of range. The model's files are kept.");
  ASSERT_TRUE(QDir().mkpath(whisperModelFolder(base)));
  WhisperModelFiles::keepLoadFailure(base, why);
  int downloads = 0;
  overrideModelDownload([&downloads](QString variant, QString, FetchProgress, CancellationToken) -> QCoro::Task<void> {
    ++downloads;
    // New files in place of the old: the old ones' failure goes with them.
    QDir(whisperModelFolder(variant)).removeRecursively();
    QDir().mkpath(whisperModelFolder(variant));
    co_return;
  });
  SpeechSettingsSection section;
  section.resize(640, section.sizeHint().height());
  section.show();
  EXPECT_EQ(section.loadFailureNote()->text(), QStringLiteral("Whisper's model could not be loaded: ") + why);
  ASSERT_FALSE(section.downloadAgainButton()->isHidden());
  test::saveScreenshot(&section, QStringLiteral("speech-whisper-download-again"));
  section.downloadAgainButton()->click();
  EXPECT_FALSE(section.downloadAgainButton()->isEnabled());
  EXPECT_EQ(section.loadFailureNote()->text(), QStringLiteral("Downloading Whisper's model again…"));
  for (QDeadlineTimer limit(std::chrono::seconds(90));
       !section.downloadAgainButton()->isHidden() && !limit.hasExpired();)
    QTest::qWait(10);
  EXPECT_EQ(downloads, 1);
  EXPECT_TRUE(section.downloadAgainButton()->isHidden());
  EXPECT_TRUE(section.loadFailureNote()->isHidden());
  EXPECT_FALSE(WhisperModelFiles::keptLoadFailure(base));
  overrideModelDownload({});
  QDir(whisperModelsFolder()).removeRecursively();
}

TEST_F(GeneralPageTest, SpeechChoicesAreStored) {
  defaults().set(QStringLiteral("dictationEngine"), QStringLiteral("whisper"));
  defaults().set(QStringLiteral("dictationFallbackLocale"), QStringLiteral("   "));
  SpeechSettingsSection section;
  // Parakeet cannot run here: a fresh choice is Whisper, not the engine the
  // line below it says is unavailable.
  EXPECT_EQ(section.engineMenu()->value(), QStringLiteral("Whisper"));
  EXPECT_EQ(section.enginePreference(), DictationEnginePreference::whisper);
  EXPECT_EQ(section.fallbackMenu()->value(), QStringLiteral("Automatic"));
  defaults().set(QStringLiteral("dictationEngine"), QStringLiteral("parakeet"));
  EXPECT_EQ(SpeechSettingsSection().engineMenu()->value(), QStringLiteral("Parakeet"));
  section.chooseFallback(QStringLiteral("sv"));
  EXPECT_EQ(defaults().string(QStringLiteral("dictationFallbackLocale")), QStringLiteral("sv"));
  EXPECT_EQ(section.fallbackMenu()->value(), QStringLiteral("Swedish"));
  section.clearFallback();
  EXPECT_FALSE(defaults().hasStoredValue(QStringLiteral("dictationFallbackLocale")));
  const QStringList languages = fallbackLanguages();
  EXPECT_TRUE(std::is_sorted(languages.begin(), languages.end(), [](const QString& a, const QString& b) {
    return languageDisplayName(a) < languageDisplayName(b);
  }));
}

// The menu names the engine meetings and dictation go by, whichever of the
// two keys wrote it (the launch's own pick stores only the engine's name);
// before the user picks, the one dictation builds: with a Parakeet runtime
// that is Parakeet (once its model is installed), without one Whisper.
TEST_F(GeneralPageTest, TheShownEngineIsTheOneMeetingsAndDictationUse) {
  struct Case {
    bool runtime;
    const char* engine;  // nullptr: not stored
    std::optional<bool> pinned;
    const char* shown;
  };
  const QList<Case> cases = {
      {false, nullptr, std::nullopt, "Whisper"},   {true, nullptr, std::nullopt, "Parakeet"},
      {true, nullptr, true, "Whisper"},            {true, nullptr, false, "Parakeet"},
      {true, "whisper", std::nullopt, "Whisper"},  {true, "whisper", false, "Whisper"},
      {true, "whisper", true, "Whisper"},          {true, "parakeet", true, "Parakeet"},
      {false, "parakeet", false, "Parakeet"},      {false, "whisper", false, "Whisper"},
  };
  ParakeetModel::shared();  // its install state stays the one of a system without a runtime
  MeetingEngines::setInstalledCheck({});
  ScriptedParakeetBackend backend;
  for (const Case& c : cases) {
    setParakeetBackend(c.runtime ? &backend : nullptr);
    if (c.engine)
      defaults().set(QStringLiteral("dictationEngine"), QString::fromLatin1(c.engine));
    else
      defaults().remove(QStringLiteral("dictationEngine"));
    if (c.pinned)
      defaults().set(QStringLiteral("dictationEnginePinned"), *c.pinned);
    else
      defaults().remove(QStringLiteral("dictationEnginePinned"));
    const std::string label = std::string(c.engine ? c.engine : "-") + "/" + std::to_string(c.pinned ? int(*c.pinned) : -1) +
                              (c.runtime ? " with a runtime" : " without a runtime");
    const bool parakeetShown = QString::fromLatin1(c.shown) == QStringLiteral("Parakeet");
    EXPECT_EQ(SpeechSettingsSection().engineMenu()->value(), QString::fromLatin1(c.shown)) << label;
    // A meeting wants Parakeet (and says it is missing) exactly when the row names it.
    const MeetingEngineChoice meeting = MeetingEngines::forNextMeeting();
    EXPECT_EQ(meeting.engine == MeetingEngine::parakeet || meeting.notice.has_value(), parakeetShown) << label;
    if (c.runtime) {
      EXPECT_EQ(dictationMayUseParakeet(), parakeetShown) << label;
    }
  }
  setParakeetBackend(nullptr);
}

// The engine's drop-down opens dark over dark settings, its entries readable.
TEST_F(GeneralPageTest, TheEngineMenuFollowsTheDarkAppearance) {
  installPopupAppearance(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  defaults().set(QStringLiteral("appearance"), QStringLiteral("dark"));
  SpeechSettingsSection section;
  section.show();
  QMenu* menu = section.engineMenu()->menu();
  ASSERT_NE(menu, nullptr);
  menu->popup(section.mapToGlobal(QPoint(40, 40)));
  QApplication::processEvents();
  ASSERT_TRUE(menu->isVisible());
  test::saveScreenshot(menu, QStringLiteral("settings-engine-menu-dark"));
  EXPECT_LT(menu->palette().color(QPalette::Window).lightnessF(), 0.5);
  const QStringList unreadable = test::unreadableTexts(*menu);
  EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join(u'\n').toStdString();
  EXPECT_EQ(menu->actions().size(), 2);
  menu->close();
}

TEST_F(GeneralPageTest, TheAcknowledgementsRowPresentsTheCreditsSheetUntilItCloses) {
  {
    GeneralPage page;
    EXPECT_FALSE(page.acknowledgementsButton()->isEnabled()) << "nothing to show without the sheet";
  }
  std::function<void()> close;
  int made = 0;
  settingsHooks().makeAcknowledgements = [&](std::function<void()> onClose, QWidget* parent) -> QWidget* {
    ++made;
    close = std::move(onClose);
    auto* sheet = new QWidget(parent);
    sheet->setObjectName(QStringLiteral("creditsStandIn"));
    return sheet;
  };
  QWidget window;
  auto* page = new GeneralPage(&window);
  window.resize(700, 700);
  window.show();
  ASSERT_TRUE(page->acknowledgementsButton()->isEnabled());
  page->acknowledgementsButton()->click();
  ASSERT_TRUE(page->acknowledgementsOpen());
  EXPECT_TRUE(page->acknowledgementsSheet()->isVisible());
  page->acknowledgementsButton()->click();
  EXPECT_EQ(made, 1) << "one sheet at a time";
  close();
  EXPECT_FALSE(page->acknowledgementsOpen());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(window.findChild<QWidget*>(QStringLiteral("creditsStandIn")));
}

}  // namespace
}  // namespace brevio
