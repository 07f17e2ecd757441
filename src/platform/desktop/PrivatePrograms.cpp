#include "platform/desktop/PrivatePrograms.h"

#include <QSet>

namespace brevio {
namespace {

const QSet<QString>& privateProgramNames() {
  // As the programs name their windows and desktop entries on Linux,
  // lower-cased; a messenger that is also a call program stays private.
  static const QSet<QString> names{
      // Password managers.
      QStringLiteral("1password"),
      QStringLiteral("bitwarden"),
      QStringLiteral("com.bitwarden.desktop"),
      QStringLiteral("keepassxc"),
      QStringLiteral("org.keepassxc.keepassxc"),
      QStringLiteral("keepass2"),
      // The keyring: its manager, its unlock prompt, and the secret stores.
      QStringLiteral("seahorse"),
      QStringLiteral("org.gnome.seahorse.application"),
      QStringLiteral("gcr-prompter"),
      QStringLiteral("gcr4-prompter"),
      QStringLiteral("gnome-keyring-prompt"),
      QStringLiteral("kwalletmanager5"),
      QStringLiteral("org.kde.kwalletmanager5"),
      QStringLiteral("secrets"),
      QStringLiteral("gnome-secrets"),
      QStringLiteral("org.gnome.world.secrets"),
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
      // Notification daemons.
      QStringLiteral("dunst"),
      QStringLiteral("xfce4-notifyd"),
      QStringLiteral("notify-osd"),
      QStringLiteral("mako"),
  };
  return names;
}

}  // namespace

bool isPrivateProgram(const QString& instance, const QString& windowClass, const std::optional<QString>& appId) {
  const QSet<QString>& names = privateProgramNames();
  return names.contains(instance.toLower()) || names.contains(windowClass.toLower()) ||
         (appId && names.contains(appId->toLower()));
}

}  // namespace brevio
