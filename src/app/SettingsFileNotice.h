#pragma once

#include <QString>

class QWidget;

namespace brevio {

class UserDefaults;

// The words that tell the user their settings file could not be read and
// where it was kept.
QString unreadableSettingsMessage(const QString& keptFile);

// Shows, once, that the settings file could not be read (a window that does
// not block the launch) and forgets it; nothing when the file read fine.
// Returns the window shown.
QWidget* tellAboutUnreadableSettings(UserDefaults& defaults);

}  // namespace brevio
