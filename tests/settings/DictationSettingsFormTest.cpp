// The Dictation page: what it shows from the stored settings, and every
// change stored at once under the settings' keys; the switch and the key go
// through a dictation controller on a fake desktop.
#include "settings/DictationSettingsForm.h"

#include "dictation/DictationFixture.h"
#include "dictation/settings/DictationKeyField.h"
#include "dictation/settings/DictationSettings.h"
#include "library/window/LibraryWindow.h"
#include "settings/DictationAppLists.h"
#include "settings/SettingsFixture.h"
#include "ui/SettingsControlRows.h"
#include "ui/SettingsFields.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>

namespace brevio {
namespace {

using test::SettingsTest;

class DictationSettingsFormTest : public SettingsTest {
 protected:
  DictationSettingsFormTest() {
    m_microphones->list = {{1, QStringLiteral("usb-mic"), QStringLiteral("USB Microphone"), false, true, {}, {}, 48000, 1}};
  }
  ~DictationSettingsFormTest() override {
    AddAppMenu::setEntryChooser({});
    // A switch that fails to arm opens the library; the next test in this
    // process must not find it still open and listening.
    delete libraryWindow();
  }

  // A controller that arms on the fake desktop; the form finds it as the current one.
  void makeController() {
    auto desktop = std::make_unique<test::FakeDictationDesktop>();
    m_desktop = desktop.get();
    DictationController::Parts parts;
    parts.desktop = std::move(desktop);
    parts.injectedEngine = std::make_shared<test::ScriptedDictationEngine>();
    parts.history = &m_history;
    m_controller = std::make_unique<DictationController>(m_model, std::move(parts));
  }

  static QString captionOf(SettingsControlRow* row) { return row->caption()->isHidden() ? QString() : row->caption()->text(); }
  template <typename T>
  static QStringList texts(QWidget* root) {
    QStringList list;
    for (QLabel* label : root->findChildren<QLabel*>())
      if (!label->text().isEmpty()) list << label->text();
    return list;
  }

  BrevioModel m_model;
  DictationHistory m_history{test::makeTempFolder(QStringLiteral("history"))};
  test::FakeDictationDesktop* m_desktop = nullptr;
  std::unique_ptr<DictationController> m_controller;
};

TEST_F(DictationSettingsFormTest, AFirstLaunchShowsTheDefaults) {
  DictationSettingsForm form;
  form.resize(560, 900);
  EXPECT_FALSE(form.enabledRow()->isOn());
  EXPECT_EQ(form.keyField()->shownText(), QStringLiteral("Right Ctrl"));
  EXPECT_EQ(form.microphoneMenu()->value(), QStringLiteral("Automatic"));
  const QStringList shown = texts<QLabel>(&form);
  for (const char* text : {"Hold a key to dictate anywhere",
                           "Hold to dictate. Double-tap or press Space while holding for hands-free; Esc cancels.",
                           "Uses your system input, but switches to the built-in mic when that input is Bluetooth.",
                           "Send right after dictating", "Pick an app and Tavlin sends the text as soon as it is in.",
                           "Your last dictations show here.", "Clean up dictation", "Block an app",
                           "Nothing blocked yet, the key works everywhere."})
    EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
  EXPECT_TRUE(form.state().cleanup);
  EXPECT_EQ(form.setupButton()->accessibleName(), QStringLiteral("Set up dictation"));
  defaults().set(QStringLiteral("dictationDidSetUp"), true);
  form.reloadFromDefaults();
  EXPECT_EQ(form.setupButton()->accessibleName(), QStringLiteral("Run setup again"));
  test::saveScreenshot(&form, QStringLiteral("dictation-settings-defaults"));
}

TEST_F(DictationSettingsFormTest, TheSwitchArmsThroughTheControllerAndAFailureSaysWhyAndGoesBackOff) {
  makeController();
  DictationSettingsForm form;
  form.enabledRow()->toggle()->click();
  EXPECT_TRUE(m_controller->isArmed());
  EXPECT_TRUE(defaults().boolean(QStringLiteral("dictationM1Enabled")));
  form.enabledRow()->toggle()->click();
  EXPECT_FALSE(m_controller->isArmed());
  EXPECT_FALSE(defaults().boolean(QStringLiteral("dictationM1Enabled")));

  m_desktop->keyFailure = QStringLiteral("No X display is open, so the dictation key cannot be watched.");
  form.enabledRow()->toggle()->click();
  EXPECT_FALSE(form.enabledRow()->isOn());
  EXPECT_FALSE(defaults().boolean(QStringLiteral("dictationM1Enabled")));
  EXPECT_EQ(captionOf(form.enabledRow()), *m_desktop->keyFailure);
  test::saveScreenshot(&form, QStringLiteral("dictation-settings-switch-failed"));
  // Switching off clears what was shown.
  m_desktop->keyFailure.reset();
  form.enabledRow()->toggle()->click();
  form.enabledRow()->toggle()->click();
  EXPECT_TRUE(captionOf(form.enabledRow()).isEmpty());
}

TEST_F(DictationSettingsFormTest, WithoutAControllerTheSwitchStoresNothing) {
  DictationSettingsForm form;
  form.enabledRow()->toggle()->click();
  EXPECT_FALSE(defaults().value(QStringLiteral("dictationM1Enabled")).isValid());
}

TEST_F(DictationSettingsFormTest, ARecordedKeyIsStoredAndListenedForAtOnceARefusedOneSaysWhy) {
  makeController();
  ASSERT_FALSE(m_controller->setEnabled(true));
  DictationSettingsForm form;
  form.show();
  LogCapture log;
  form.keyField()->click();
  auto press = [&form](quint32 keysym) {
    QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, 0, keysym, 0);
    QApplication::sendEvent(form.window(), &event);
  };
  press(0x61);
  EXPECT_EQ(form.state().keyRejection, QString::fromUtf8(kDictationKeyRejection));
  press(0xffc2);  // F5
  EXPECT_EQ(defaults().string(QStringLiteral("dictationKey")), QStringLiteral("f5"));
  EXPECT_FALSE(form.state().keyRejection);
  EXPECT_TRUE(log.contains(QStringLiteral("dictation: armed on F5 hold")));
  EXPECT_TRUE(m_desktop->grabbed.contains(0xffc2));
  EXPECT_EQ(DictationKey::current().label, QStringLiteral("F5"));
}

TEST_F(DictationSettingsFormTest, TheMicrophoneChoiceIsStoredAndAnUnpluggedOneIsSaid) {
  defaults().set(QLatin1String(kDictationInputDeviceKey), QStringLiteral("gone-mic"));
  DictationSettingsForm form;
  EXPECT_EQ(form.microphoneMenu()->value(), QStringLiteral("Not connected"));
  EXPECT_EQ(dictationMicrophoneText(form.state()),
            (SettingsRowText{QStringLiteral("That microphone isn't connected. Tavlin uses the system default until it's back."),
                             true}));
  QMenu* menu = form.microphoneMenu()->menu();
  ASSERT_EQ(menu->actions().size(), 3);  // Automatic, a divider, the microphone
  menu->actions().at(2)->trigger();
  EXPECT_EQ(defaults().string(QLatin1String(kDictationInputDeviceKey)), QStringLiteral("usb-mic"));
  EXPECT_EQ(form.microphoneMenu()->value(), QStringLiteral("USB Microphone"));
  EXPECT_EQ(dictationMicrophoneText(form.state()).text, QStringLiteral("Dictation always uses this microphone."));
  menu->actions().at(0)->trigger();
  EXPECT_FALSE(defaults().value(QLatin1String(kDictationInputDeviceKey)).isValid());
  EXPECT_EQ(form.microphoneMenu()->value(), QStringLiteral("Automatic"));
}

TEST_F(DictationSettingsFormTest, AppsPickedFromDiskAreListedByNameStoredAndRemoved) {
  const QString data = test::makeTempFolder(QStringLiteral("xdg"));
  QDir().mkpath(data + QStringLiteral("/applications"));
  QFile entry(data + QStringLiteral("/applications/org.example.Chat.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
  entry.write("[Desktop Entry]\nType=Application\nName=Chat\nStartupWMClass=chat-app\n");
  entry.close();
  const QByteArray oldDirs = qgetenv("XDG_DATA_DIRS");
  qputenv("XDG_DATA_DIRS", data.toUtf8());
  AddAppMenu::setEntryChooser([&](QWidget*, const QString& prompt, const QString&) -> std::optional<QString> {
    EXPECT_EQ(prompt, QStringLiteral("Block"));
    return entry.fileName();
  });

  DictationSettingsForm form;
  auto* add = form.findChild<AddAppMenu*>(QStringLiteral("addBlockedApp"));
  ASSERT_TRUE(add);
  QList<QAction*> actions = add->menu()->actions();
  ASSERT_FALSE(actions.isEmpty());
  EXPECT_EQ(actions.last()->text(), QStringLiteral("Choose from Applications…"));
  actions.last()->trigger();
  ASSERT_TRUE(waitFor([&] { return !dictationBlockedApps().isEmpty(); }));
  EXPECT_EQ(dictationBlockedApps(), QStringList{QStringLiteral("chat-app")});
  ASSERT_TRUE(waitFor([&] { return texts<QLabel>(&form).contains(QStringLiteral("Block another app")); }));
  EXPECT_TRUE(texts<QLabel>(&form).contains(QStringLiteral("Chat")));
  test::saveScreenshot(&form, QStringLiteral("dictation-settings-blocked-app"));

  QList<AppListRow*> rows = form.findChildren<AppListRow*>();
  ASSERT_EQ(rows.size(), 1);
  auto* remove = rows.first()->findChild<QAbstractButton*>(QStringLiteral("removeApp"));
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->accessibleName(), QStringLiteral("Allow in Chat"));
  remove->click();
  ASSERT_TRUE(waitFor([&] { return dictationBlockedApps().isEmpty(); }));
  ASSERT_TRUE(waitFor([&] { return texts<QLabel>(&form).contains(QStringLiteral("Block an app")); }));
  qputenv("XDG_DATA_DIRS", oldDirs);
}

TEST_F(DictationSettingsFormTest, CleanUpIsStoredAndRecentDictationsFollowTheHistory) {
  DictationSettingsForm form;
  auto* cleanup = form.findChild<SettingsToggleRow*>(QStringLiteral("dictationCleanup"));
  ASSERT_TRUE(cleanup);
  cleanup->toggle()->click();
  EXPECT_FALSE(dictationCleanupEnabled());
  EXPECT_EQ(defaults().value(QStringLiteral("dictationCleanup")), QVariant(false));

  DictationHistory::shared().add(QStringLiteral("  first line\nsecond\tline  "));
  ASSERT_TRUE(waitFor([&] { return texts<QLabel>(&form).contains(QStringLiteral("first line second line")); }));
  EXPECT_FALSE(texts<QLabel>(&form).contains(QStringLiteral("Your last dictations show here.")));
}

struct RelativeCase {
  qint64 seconds;
  const char* text;
};

TEST(DictationSettingsTexts, RecentDictationsReadOnOneLineWithABriefAge) {
  EXPECT_EQ(recentDictationTitle(QStringLiteral("\t a\nb\tc \n")), QStringLiteral("a b c"));
  const QDateTime now(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);
  for (const RelativeCase& c : {RelativeCase{5, "5 sec. ago"}, RelativeCase{125, "2 min. ago"},
                                RelativeCase{3 * 3600, "3 hr. ago"}, RelativeCase{86400, "1 day ago"},
                                RelativeCase{3 * 86400, "3 days ago"}, RelativeCase{15 * 86400, "2 wk. ago"},
                                RelativeCase{-120, "in 2 min."}})
    EXPECT_EQ(briefRelativeTime(now.addSecs(-c.seconds), now), QString::fromUtf8(c.text)) << c.seconds;
  EXPECT_EQ(dictationAppListTexts(DictationAppList::autoSend, false).addTitle, QStringLiteral("Add another app"));
  EXPECT_EQ(dictationAppListTexts(DictationAppList::autoSend, true).detail, QStringLiteral("Return"));
  EXPECT_FALSE(dictationAppListTexts(DictationAppList::blocked, true).detail);
}

}  // namespace
}  // namespace brevio
