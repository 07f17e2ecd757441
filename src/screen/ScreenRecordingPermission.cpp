#include "screen/ScreenRecordingPermission.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/desktop/X11ScreenGrab.h"

namespace brevio::ScreenRecordingPermission {

bool isEnabled() { return UserDefaults::standard().boolean(QLatin1String(kEnabledKey)); }

void setEnabled(bool enabled) {
  UserDefaults::standard().set(QLatin1String(kEnabledKey), enabled);
  NotificationCenter::shared().post(QLatin1String(kEnabledChangedNotification));
}

bool isGranted() { return X11ScreenGrab::displayReachable(); }

int keepDays() {
  bool ok = false;
  const qint64 stored = UserDefaults::standard().value(QLatin1String(kKeepDaysKey)).toLongLong(&ok);
  if (ok && (stored == 0 || stored == 7 || stored == 90)) return int(stored);
  return 30;
}

bool descriptionsAllowed() { return UserDefaults::standard().boolean(QLatin1String(kDescriptionsKey)); }

void setDescriptionsAllowed(bool allowed) { UserDefaults::standard().set(QLatin1String(kDescriptionsKey), allowed); }

void setKeepDays(int days) { UserDefaults::standard().set(QLatin1String(kKeepDaysKey), days); }

}  // namespace brevio::ScreenRecordingPermission
