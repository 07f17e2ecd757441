#include "platform/desktop/PrivatePrograms.h"

#include <QSet>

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
      // Notification daemons.
      QStringLiteral("dunst"),
      QStringLiteral("xfce4-notifyd"),
      QStringLiteral("notify-osd"),
      QStringLiteral("mako"),
  };
  return names;
}

bool named(const QSet<QString>& names, const QString& instance, const QString& windowClass,
           const std::optional<QString>& appId) {
  return names.contains(instance.toLower()) || names.contains(windowClass.toLower()) ||
         (appId && names.contains(appId->toLower()));
}

}  // namespace

bool isPrivateProgram(const QString& instance, const QString& windowClass, const std::optional<QString>& appId) {
  return named(secretKeeperNames(), instance, windowClass, appId) || named(otherPrivateNames(), instance, windowClass, appId);
}

bool keepsSecrets(const QString& instance, const QString& windowClass, const std::optional<QString>& appId) {
  return named(secretKeeperNames(), instance, windowClass, appId);
}

}  // namespace brevio
