#include "screen/ScreenContextResume.h"

#include "platform/core/UserDefaults.h"

namespace brevio {
namespace {

bool isFresh(const std::optional<QDateTime>& at, const QDateTime& now) {
  return at && at->isValid() && at->msecsTo(now) < kScreenContextResumeFreshMs;
}

}  // namespace

std::optional<double> takeResumeSettingsOffset(const QDateTime& now) {
  UserDefaults& defaults = UserDefaults::standard();
  const QString atKey = QLatin1String(kScreenContextResumeSettingsAtKey);
  const QString offsetKey = QLatin1String(kScreenContextResumeSettingsOffsetKey);
  std::optional<double> offset;
  if (isFresh(defaults.date(atKey), now)) {
    bool ok = false;
    const double stored = defaults.value(offsetKey).toDouble(&ok);
    if (ok) offset = stored;
  }
  defaults.remove(atKey);
  defaults.remove(offsetKey);
  return offset;
}

bool takeResumeLibrary(const QDateTime& now) {
  UserDefaults& defaults = UserDefaults::standard();
  const QString key = QLatin1String(kScreenContextResumeLibraryAtKey);
  const bool fresh = isFresh(defaults.date(key), now);
  defaults.remove(key);
  return fresh;
}

}  // namespace brevio
