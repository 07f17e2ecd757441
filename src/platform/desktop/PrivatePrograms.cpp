#include "platform/desktop/PrivatePrograms.h"

#include "platform/desktop/DesktopApplications.h"
#include "platform/desktop/DesktopEntry.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <functional>

namespace brevio {
namespace {

// As the programs name their windows and desktop entries on Linux,
// lower-cased.
const QSet<QString>& secretKeeperNames() {
  static const QSet<QString> names{
      // Password managers.
      QStringLiteral("1password"),
      QStringLiteral("bitwarden"),
      QStringLiteral("com.bitwarden.desktop"),
      QStringLiteral("keepassxc"),
      QStringLiteral("org.keepassxc.keepassxc"),
      QStringLiteral("keepass2"),
      QStringLiteral("keepassx"),
      QStringLiteral("qtpass"),
      QStringLiteral("revelation"),
      QStringLiteral("info.olasagasti.revelation"),
      QStringLiteral("pwsafe"),
      QStringLiteral("passwordsafe (linux)"),
      // Password Gorilla's main window and its open dialog.
      QStringLiteral("password-gorilla"),
      QStringLiteral("gorilla.tcl"),
      QStringLiteral("gorilla"),
      QStringLiteral("gnome-passwordsafe"),
      QStringLiteral("org.gnome.passwordsafe"),
      // The keyring: its manager, its unlock prompt, and the secret stores.
      QStringLiteral("seahorse"),
      QStringLiteral("org.gnome.seahorse.application"),
      QStringLiteral("gcr-prompter"),
      QStringLiteral("gcr4-prompter"),
      QStringLiteral("gnome-keyring-prompt"),
      QStringLiteral("kwalletmanager"),
      QStringLiteral("kwalletmanager5"),
      QStringLiteral("org.kde.kwalletmanager5"),
      QStringLiteral("kwalletd5"),
      QStringLiteral("org.kde.kwalletd5"),
      QStringLiteral("secrets"),
      QStringLiteral("gnome-secrets"),
      QStringLiteral("org.gnome.world.secrets"),
      // One-time-code apps (their seeds are secrets as much as a password).
      QStringLiteral("otpclient"),
      QStringLiteral("com.github.paolostivanin.otpclient"),
      QStringLiteral("yubioath-desktop"),
      QStringLiteral("yubico authenticator"),
      QStringLiteral("com.yubico.yubioath"),
      QStringLiteral("numberstation"),
      QStringLiteral("org.postmarketos.numberstation"),
      QStringLiteral("nitrokeyauthenticator"),
  };
  return names;
}

// A messenger that is also a call program stays private.
const QSet<QString>& otherPrivateNames() {
  static const QSet<QString> names{
      // Messengers.
      QStringLiteral("signal"),
      QStringLiteral("signal-desktop"),
      QStringLiteral("org.signal.signal"),
      QStringLiteral("whatsapp"),
      QStringLiteral("whatsapp-for-linux"),
      QStringLiteral("com.github.eneshecan.whatsappforlinux"),
      QStringLiteral("telegram-desktop"),
      QStringLiteral("telegramdesktop"),
      QStringLiteral("org.telegram.desktop"),
      QStringLiteral("threema"),
      QStringLiteral("threema-desktop"),
      // Clipboard managers: their history shows whatever was copied.
      QStringLiteral("copyq"),
      QStringLiteral("com.github.hluk.copyq"),
      QStringLiteral("diodon"),
      QStringLiteral("clipit"),
      QStringLiteral("parcellite"),
      QStringLiteral("qlipper"),
      QStringLiteral("xfce4-clipman"),
      QStringLiteral("xfce4-clipman-settings"),
      QStringLiteral("gpaste-ui"),
      QStringLiteral("org.gnome.gpaste.ui"),
      // Notification daemons.
      QStringLiteral("dunst"),
      QStringLiteral("xfce4-notifyd"),
      QStringLiteral("notify-osd"),
      QStringLiteral("mako"),
      QStringLiteral("mate-notification-daemon"),
      QStringLiteral("lxqt-notificationd"),
      QStringLiteral("notification-daemon"),
      QStringLiteral("deepin-notifications"),
      QStringLiteral("swaync"),
  };
  return names;
}

bool named(const QSet<QString>& names, const QString& instance, const QString& windowClass,
           const std::optional<QString>& appId) {
  return names.contains(instance.toLower()) || names.contains(windowClass.toLower()) ||
         (appId && names.contains(appId->toLower()));
}

bool sameName(const QString& a, const QString& b) { return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0; }

// Words of a desktop entry's Keywords or GenericName that say what its
// program keeps: passwords and secrets, one-time codes, clipboard history.
const QSet<QString>& privateKindWords() {
  static const QSet<QString> words{
      QStringLiteral("password"),     QStringLiteral("passwords"),     QStringLiteral("password manager"),
      QStringLiteral("keyring"),      QStringLiteral("secrets"),       QStringLiteral("authenticator"),
      QStringLiteral("authentication"), QStringLiteral("2fa"),         QStringLiteral("mfa"),
      QStringLiteral("two-factor"),   QStringLiteral("otp"),           QStringLiteral("totp"),
      QStringLiteral("hotp"),         QStringLiteral("one-time"),      QStringLiteral("one-time password"),
      QStringLiteral("clipboard"),    QStringLiteral("clipboard manager"), QStringLiteral("clipboard history"),
  };
  return words;
}

// The items of a list value ("a;b;c;") lower-cased; a generic name is split
// into its words as well, so "Clipboard Manager" names the clipboard.
QStringList listItems(const QString& value, bool words) {
  QStringList items;
  for (const QString& item : value.split(u';', Qt::SkipEmptyParts)) {
    const QString clean = item.trimmed().toLower();
    if (clean.isEmpty()) continue;
    items << clean;
    if (words) items << clean.split(u' ', Qt::SkipEmptyParts);
  }
  return items;
}

// An Exec that starts an interpreter or a sandbox names no program of its own.
bool runsAnInterpreter(const ProgramEntry& entry) {
  static const QSet<QString> runners{QStringLiteral("sh"),      QStringLiteral("bash"),   QStringLiteral("python3"),
                                     QStringLiteral("python"),  QStringLiteral("perl"),   QStringLiteral("java"),
                                     QStringLiteral("flatpak"), QStringLiteral("snap"),   QStringLiteral("gjs")};
  return runners.contains(entry.executable.toLower());
}

QList<ProgramEntry> installedEntriesCached() {
  static QMutex mutex;
  static QList<ProgramEntry> cached;
  static QElapsedTimer age;
  QMutexLocker lock(&mutex);
  if (!age.isValid() || age.elapsed() > 60000) {
    cached = installedProgramEntries();
    age.start();
  }
  return cached;
}

}  // namespace

bool entryIsPrivate(const QMap<QString, QString>& keys) {
  if (listItems(keys.value(QStringLiteral("Categories")), false).contains(QLatin1String("security"))) return true;
  const QStringList said = listItems(keys.value(QStringLiteral("Keywords")), false) +
                           listItems(keys.value(QStringLiteral("GenericName")), true);
  return std::any_of(said.begin(), said.end(), [](const QString& item) { return privateKindWords().contains(item); });
}

std::optional<ProgramEntry> readProgramEntry(const QString& path) {
  const std::optional<QMap<QString, QString>> keys = readDesktopEntry(path);
  if (!keys || keys->value(QStringLiteral("Type")) != QLatin1String("Application")) return std::nullopt;
  if (keys->value(QStringLiteral("Hidden")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
    return std::nullopt;
  ProgramEntry entry;
  entry.desktopID = QFileInfo(path).completeBaseName();
  entry.startupWMClass = keys->value(QStringLiteral("StartupWMClass")).trimmed();
  entry.executable = DesktopApplications::programOfExec(keys->value(QStringLiteral("Exec")));
  entry.isPrivate = entryIsPrivate(*keys);
  return entry;
}

QList<ProgramEntry> installedProgramEntries() {
  QList<ProgramEntry> entries;
  for (const QFileInfo& file : DesktopApplications::applicationFiles())
    if (std::optional<ProgramEntry> entry = readProgramEntry(file.absoluteFilePath())) entries << *entry;
  return entries;
}

std::optional<ProgramEntry> entryOfWindow(const QString& instance, const QString& windowClass,
                                          const std::optional<QString>& appId, const QList<ProgramEntry>& entries) {
  if (appId)
    for (const ProgramEntry& entry : entries)
      if (sameName(entry.desktopID, *appId)) return entry;
  // The surest sign first: the class the entry says its windows carry.
  const std::function<QString(const ProgramEntry&)> names[] = {
      [](const ProgramEntry& entry) { return entry.startupWMClass; },
      [](const ProgramEntry& entry) { return entry.desktopID; },
      [](const ProgramEntry& entry) { return runsAnInterpreter(entry) ? QString() : entry.executable; },
  };
  for (const auto& nameOf : names)
    for (const ProgramEntry& entry : entries)
      if (sameName(nameOf(entry), windowClass) || sameName(nameOf(entry), instance)) return entry;
  return std::nullopt;
}

bool isPrivateProgram(const QString& instance, const QString& windowClass, const std::optional<QString>& appId,
                      const QList<ProgramEntry>& entries) {
  if (named(secretKeeperNames(), instance, windowClass, appId) || named(otherPrivateNames(), instance, windowClass, appId))
    return true;
  const std::optional<ProgramEntry> entry = entryOfWindow(instance, windowClass, appId, entries);
  return entry && entry->isPrivate;
}

bool isPrivateProgram(const QString& instance, const QString& windowClass, const std::optional<QString>& appId) {
  return isPrivateProgram(instance, windowClass, appId, installedEntriesCached());
}

bool isPrivateUnmanagedWindow(const DesktopWindow& window, const QList<DesktopWindow>& shown) {
  if (!window.unmanaged) return false;
  if (!window.popupType || window.notification) return true;
  const auto ownsIt = [&window](const DesktopWindow& other) {
    return !other.unmanaged && other.viewable &&
           ((window.transientFor && other.id == window.transientFor) || (window.group && other.id == window.group));
  };
  const auto owner = std::find_if(shown.begin(), shown.end(), ownsIt);
  return owner == shown.end() || isPrivateProgram(owner->instance, owner->windowClass, std::nullopt);
}

bool keepsSecrets(const QString& instance, const QString& windowClass, const std::optional<QString>& appId) {
  return named(secretKeeperNames(), instance, windowClass, appId);
}

}  // namespace brevio
