#include "platform/desktop/PrivatePrograms.h"

#include <QList>

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(PrivatePrograms, ByTheirWindowClassOrDesktopEntry) {
  struct Case {
    const char* instance;
    const char* windowClass;
    std::optional<QString> appId;
    bool isPrivate;
  };
  const QList<Case> cases{
      // WM_CLASS as the Debian packages' programs set it, read from their windows.
      {"keepassxc", "KeePassXC", std::nullopt, true},
      {"qtpass", "QtPass", std::nullopt, true},
      {"secrets", "secrets", std::nullopt, true},
      {"seahorse", "Seahorse", std::nullopt, true},
      {"kwalletmanager5", "kwalletmanager5", std::nullopt, true},
      {"pwsafe", "Pwsafe", std::nullopt, true},
      {"pwsafe", "PasswordSafe (linux)", std::nullopt, true},
      {"revelation", "Revelation", std::nullopt, true},
      {"gorilla.tcl", "Gorilla.tcl", std::nullopt, true},
      {"openDialog", "Gorilla", std::nullopt, true},
      {"keepass2", "KeePass2", std::nullopt, true},
      {"notify-osd", "Notify-osd", std::nullopt, true},
      {"xfce4-notifyd", "Xfce4-notifyd", std::nullopt, true},
      {"x", "TelegramDesktop", std::nullopt, true},
      {"x", "y", QStringLiteral("org.signal.Signal"), true},
      {"x", "y", QStringLiteral("signal-desktop"), true},  // as call detection names it
      {"gcr-prompter", "Gcr-prompter", std::nullopt, true},  // the keyring's unlock prompt
      {"x", "y", QStringLiteral("org.gnome.World.Secrets"), true},
      {"Dunst", "Dunst", std::nullopt, true},
      {"qtpass", "QtPass", std::nullopt, true},
      {"keepassx", "Keepassx", std::nullopt, true},
      {"revelation", "Revelation", std::nullopt, true},
      {"kwalletmanager", "kwalletmanager5", std::nullopt, true},
      {"mate-notification-daemon", "Mate-notification-daemon", std::nullopt, true},
      {"lxqt-notificationd", "lxqt-notificationd", std::nullopt, true},
      {"notification-daemon", "Notification-daemon", std::nullopt, true},
      // One-time-code apps and clipboard managers, read from their windows.
      {"otpclient", "Otpclient", std::nullopt, true},
      {"yubioath-desktop", "Yubico Authenticator", std::nullopt, true},
      {"numberstation", "", std::nullopt, true},
      {"NitrokeyAuthenticator", "NitrokeyAuthenticator", std::nullopt, true},
      {"copyq", "copyq", std::nullopt, true},
      {"diodon", "Diodon", std::nullopt, true},
      {"parcellite", "Parcellite", std::nullopt, true},
      {"xfce4-clipman", "Xfce4-clipman", std::nullopt, true},
      {"gpaste-ui", "Gpaste-ui", std::nullopt, true},
      {"gedit", "Gedit", QStringLiteral("org.gnome.gedit"), false},
      {"notes", "E2e_text_window", std::nullopt, false},
  };
  for (const Case& each : cases)
    EXPECT_EQ(isPrivateProgram(QLatin1String(each.instance), QLatin1String(each.windowClass), each.appId, {}),
              each.isPrivate)
        << each.instance << " " << each.windowClass;
}

QMap<QString, QString> keys(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  QMap<QString, QString> map;
  for (const auto& [key, value] : pairs) map.insert(QLatin1String(key), QLatin1String(value));
  return map;
}

// What Debian's desktop entries say of their programs (their own keys):
// passwords, one-time codes and clipboard history make a program private.
TEST(PrivatePrograms, ByWhatTheirDesktopEntrySaysTheyAre) {
  const struct {
    const char* what;
    QMap<QString, QString> keys;
    bool isPrivate;
  } cases[] = {
      {"OTPClient", keys({{"Categories", "System;Security;GTK;GNOME;"}, {"Keywords", "otp;totp;hotp;"}}), true},
      {"Yubico Authenticator",
       keys({{"Categories", "Utility;"}, {"Keywords", "Yubico;Authenticator;"}, {"GenericName", "Yubico Authenticator"}}),
       true},
      {"Numberstation", keys({{"Categories", "GTK;GNOME;Utility"}, {"GenericName", "Authenticator"}}), true},
      {"CopyQ", keys({{"Categories", "Qt;KDE;Utility;"}, {"GenericName", "Clipboard Manager"}}), true},
      {"Parcellite",
       keys({{"Categories", "GTK;GNOME;Application;Utility;"}, {"Keywords", "clipboard;manager;copy;paste;"},
             {"GenericName", "Clipboard Manager"}}),
       true},
      {"Qlipper", keys({{"Categories", "Qt;Utility;"}, {"GenericName", "Clipboard Tool"}}), true},
      {"GPaste", keys({{"Categories", "GTK;GNOME;Settings;X-GNOME-PersonalSettings;"},
                       {"Keywords", "Clipboard;Manager;Settings;Preferences;Configuration;"}}),
       true},
      {"a password manager", keys({{"Categories", "Utility;Security;Qt;"}}), true},
      {"XTerm", keys({{"Categories", "System;TerminalEmulator;"}, {"Keywords", "shell;prompt;command;commandline;cmd;"}}),
       false},
      {"Vim", keys({{"Categories", "Utility;TextEditor;"}, {"Keywords", "Text;editor;"}, {"GenericName", "Text Editor"}}),
       false},
      {"Openbox", keys({{"Keywords", "wm;windowmanager;window;manager;gnome;"}}), false},
      {"a word inside another", keys({{"Keywords", "passwordless;clipboards-sync;"}, {"GenericName", "Spotless"}}), false},
  };
  for (const auto& each : cases) EXPECT_EQ(entryIsPrivate(each.keys), each.isPrivate) << each.what;
}

// A window finds its entry strictly: by the entry's desktop id, the class
// it says its windows carry, its desktop id or the program it starts.
TEST(PrivatePrograms, AWindowIsPrivateWhenTheEntryItBelongsToIs) {
  const QList<ProgramEntry> entries{
      {QStringLiteral("com.github.paolostivanin.OTPClient"), QStringLiteral("otpclient"), QStringLiteral("otpclient"), true},
      {QStringLiteral("com.yubico.yubioath"), {}, QStringLiteral("yubioath-desktop"), true},
      {QStringLiteral("org.example.Vault"), {}, QStringLiteral("python3"), true},
      {QStringLiteral("vim"), {}, QStringLiteral("vim"), false},
      {QStringLiteral("org.example.Ui"), {}, QStringLiteral("example-ui"), true},
  };
  const struct {
    const char* instance;
    const char* windowClass;
    std::optional<QString> appId;
    bool isPrivate;
  } cases[] = {
      {"ootp", "Ootp", std::nullopt, false},
      {"x", "y", QStringLiteral("com.yubico.yubioath"), true},
      {"x", "OTPCLIENT", std::nullopt, true},
      {"yubioath", "Yubico", std::nullopt, false},
      {"python3", "Python3", std::nullopt, false},  // an interpreter names no program
      {"vim", "Vim", std::nullopt, false},
      {"ui", "Ui", std::nullopt, false},  // only the whole desktop id names the entry
      {"example-ui", "Example-ui", std::nullopt, true},
  };
  for (const auto& each : cases)
    EXPECT_EQ(isPrivateProgram(QLatin1String(each.instance), QLatin1String(each.windowClass), each.appId, entries),
              each.isPrivate)
        << each.instance << " " << each.windowClass;
  EXPECT_FALSE(entryOfWindow(QStringLiteral("gedit"), QStringLiteral("Gedit"), std::nullopt, entries));
}

// Only a menu, tooltip or drop-down of a shown window that is not private
// keeps its pixels; every other unmanaged window is painted over.
TEST(PrivatePrograms, AnUnmanagedWindowIsPrivateUnlessItIsAPopUpOfAShownWindow) {
  DesktopWindow editor;
  editor.id = 10;
  editor.instance = QStringLiteral("gedit");
  editor.windowClass = QStringLiteral("Gedit");
  editor.viewable = true;
  DesktopWindow vault = editor;
  vault.id = 20;
  vault.instance = QStringLiteral("keepassxc");
  vault.windowClass = QStringLiteral("KeePassXC");
  DesktopWindow hidden = editor;
  hidden.id = 30;
  hidden.viewable = false;
  const QList<DesktopWindow> shown{editor, vault, hidden};
  const auto popUp = [](bool typed, quint32 transientFor, quint32 group) {
    DesktopWindow window;
    window.id = 99;
    window.unmanaged = true;
    window.popupType = typed;
    window.transientFor = transientFor;
    window.group = group;
    return window;
  };
  const struct {
    const char* what;
    DesktopWindow window;
    bool isPrivate;
  } cases[] = {
      {"a menu of the editor", popUp(true, 10, 0), false},
      {"a tooltip in the editor's group", popUp(true, 0, 10), false},
      {"a pop-up with no type and no owner", popUp(false, 0, 0), true},
      {"an untyped pop-up that names the editor", popUp(false, 10, 0), true},
      {"a menu that names no window", popUp(true, 0, 0), true},
      {"a menu of a password manager", popUp(true, 20, 0), true},
      {"a menu of a window not shown", popUp(true, 30, 0), true},
      {"a menu of a window that is gone", popUp(true, 77, 0), true},
  };
  for (const auto& item : cases)
    EXPECT_EQ(isPrivateUnmanagedWindow(item.window, shown), item.isPrivate) << item.what;
  EXPECT_FALSE(isPrivateUnmanagedWindow(editor, shown)) << "managed windows are judged by their program";
}

}  // namespace
}  // namespace brevio
