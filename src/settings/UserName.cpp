#include "settings/UserName.h"

#include "platform/core/UserDefaults.h"

namespace brevio {

QString storedUserName() {
  return UserDefaults::standard().string(QLatin1String(kUserNameKey)).value_or(QString()).trimmed();
}

}  // namespace brevio
