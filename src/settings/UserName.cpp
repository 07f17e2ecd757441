#include "settings/UserName.h"

#include "platform/core/UserDefaults.h"

namespace brevio {

QString storedUserName() {
  return UserDefaults::standard().string(QLatin1String(kUserNameKey)).value_or(QString()).trimmed();
}

QString accountFullName(const QString& gecos, const QString& loginName) {
  const QString full = gecos.section(QLatin1Char(','), 0, 0).trimmed();
  if (full.compare(loginName, Qt::CaseInsensitive) == 0) return {};
  return full;
}

}  // namespace brevio
