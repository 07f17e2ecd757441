#include "app/SettingsFileNotice.h"

#include "platform/core/UnreadableSettings.h"
#include "platform/core/UserDefaults.h"

#include <QMessageBox>

namespace brevio {

QString unreadableSettingsMessage(const QString& keptFile) {
  return QStringLiteral(
             "Tavlin couldn't read its settings file, so it started with default settings. The file was kept as "
             "\u201c%1\u201d. Fix it (or copy your settings from it), then quit Tavlin and move it back to "
             "defaults.json.")
      .arg(keptFile);
}

QWidget* tellAboutUnreadableSettings(UserDefaults& defaults) {
  const QString key = QString::fromLatin1(kUnreadableSettingsFileKey);
  const std::optional<QString> kept = defaults.string(key);
  if (!defaults.hasStoredValue(key)) return nullptr;
  defaults.remove(key);
  if (!kept || kept->isEmpty()) return nullptr;
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Settings could not be read"),
                              unreadableSettingsMessage(*kept), QMessageBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->open();
  return box;
}

}  // namespace brevio
