#include "platform/desktop/CallPrograms.h"

#include "platform/desktop/DesktopEntry.h"

#include <QStandardPaths>

namespace brevio {
namespace {

CallProgram meeting(const char* name, QStringList ids, QStringList executables) {
  return {QString::fromUtf8(name), std::move(ids), std::move(executables), false};
}

CallProgram browser(const char* name, QStringList ids, QStringList executables) {
  return {QString::fromUtf8(name), std::move(ids), std::move(executables), true};
}

using S = QStringList;

QString desktopFileName(const QString& id) {
  return id.endsWith(QLatin1String(".desktop")) ? id : id + QStringLiteral(".desktop");
}

}  // namespace

const QList<CallProgram>& callPrograms() {
  // Executable names as the Linux builds install them (Flatpak builds run the
  // same programs inside their sandbox and are also found by their ids).
  static const QList<CallProgram> programs = {
      meeting("Zoom", S{"Zoom", "us.zoom.Zoom", "zoom"}, S{"zoom", "ZoomLauncher", "zoom.real", "ZoomWebviewHost"}),
      meeting("Microsoft Teams", S{"teams-for-linux", "com.github.IsmaelMartinez.teams_for_linux", "teams"},
              S{"teams-for-linux", "teams"}),
      meeting("Webex", S{"webex", "com.cisco.webex"}, S{"CiscoCollabHost", "webex", "Webex"}),
      meeting("Slack", S{"slack", "com.slack.Slack"}, S{"slack"}),
      meeting("Discord", S{"discord", "com.discordapp.Discord"}, S{"Discord", "discord"}),
      meeting("Skype", S{"skypeforlinux", "com.skype.Client"}, S{"skypeforlinux"}),
      meeting("Signal", S{"signal-desktop", "org.signal.Signal"}, S{"signal-desktop"}),
      meeting("Telegram", S{"org.telegram.desktop", "telegramdesktop"}, S{"telegram-desktop", "Telegram"}),
      browser("Google Chrome", S{"google-chrome", "com.google.Chrome"}, S{"chrome", "google-chrome"}),
      browser("Google Chrome Beta", S{"google-chrome-beta"}, S{"google-chrome-beta"}),
      browser("Google Chrome Dev", S{"google-chrome-unstable"}, S{"google-chrome-unstable"}),
      browser("Chromium", S{"chromium", "org.chromium.Chromium", "chromium-browser"}, S{"chromium", "chromium-browser"}),
      browser("Brave", S{"brave-browser", "com.brave.Browser"}, S{"brave", "brave-browser"}),
      browser("Microsoft Edge", S{"microsoft-edge", "com.microsoft.Edge"}, S{"msedge", "microsoft-edge"}),
      browser("Microsoft Edge Beta", S{"microsoft-edge-beta"}, S{"microsoft-edge-beta"}),
      browser("Microsoft Edge Dev", S{"microsoft-edge-dev"}, S{"microsoft-edge-dev"}),
      browser("Vivaldi", S{"vivaldi-stable", "com.vivaldi.Vivaldi"}, S{"vivaldi-bin", "vivaldi"}),
      browser("Opera", S{"opera", "com.opera.Opera"}, S{"opera"}),
      browser("Firefox", S{"firefox", "firefox-esr", "org.mozilla.firefox"}, S{"firefox", "firefox-esr", "firefox-bin"}),
      browser("Firefox Developer Edition", S{"firefox-developer-edition", "firefox-devedition"},
              S{"firefox-developer-edition"}),
      browser("Firefox Nightly", S{"firefox-nightly", "org.mozilla.firefox.nightly"}, S{"firefox-nightly"}),
      browser("Zen", S{"zen", "app.zen_browser.zen"}, S{"zen", "zen-bin"}),
      browser("Web", S{"org.gnome.Epiphany", "epiphany"}, S{"epiphany", "epiphany-browser"}),
  };
  return programs;
}

namespace {

QSet<QString> idsOf(bool browsers) {
  QSet<QString> ids;
  for (const CallProgram& program : callPrograms())
    if (program.browser == browsers)
      for (const QString& id : program.desktopIds) ids.insert(id);
  return ids;
}

}  // namespace

const QSet<QString>& meetingAppIds() {
  static const QSet<QString> ids = idsOf(false);
  return ids;
}

const QSet<QString>& browserAppIds() {
  static const QSet<QString> ids = idsOf(true);
  return ids;
}

const CallProgram* callProgramForExecutable(const QString& executable) {
  if (executable.isEmpty()) return nullptr;
  for (const CallProgram& program : callPrograms())
    if (program.executables.contains(executable)) return &program;
  return nullptr;
}

const CallProgram* callProgramForDesktopId(const QString& desktopId) {
  if (desktopId.isEmpty()) return nullptr;
  const QString id = desktopId.endsWith(QLatin1String(".desktop")) ? desktopId.chopped(8) : desktopId;
  for (const CallProgram& program : callPrograms())
    if (program.desktopIds.contains(id)) return &program;
  return nullptr;
}

std::optional<QString> desktopEntryName(const QString& desktopId) {
  // An id is a file name, never a path: nothing outside the application folders is read.
  if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/')) || desktopId.startsWith(QLatin1Char('.')))
    return std::nullopt;
  const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopFileName(desktopId));
  if (path.isEmpty()) return std::nullopt;
  const std::optional<QMap<QString, QString>> entry = readDesktopEntry(path);
  if (!entry) return std::nullopt;
  const QString name = entry->value(QStringLiteral("Name")).trimmed();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

}  // namespace brevio
