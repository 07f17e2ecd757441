#include "platform/core/HookWarning.h"

#include "platform/core/Log.h"

#include <QByteArray>
#include <QMutex>
#include <QSet>

namespace brevio {

BREVIO_LOG_CATEGORY(lcHooks, "Hooks")

void warnUnsetHook(const char* name) {
  static QMutex mutex;
  static QSet<QByteArray> warned;
  {
    QMutexLocker lock(&mutex);
    if (warned.contains(QByteArray(name))) return;
    warned.insert(QByteArray(name));
  }
  qCWarning(lcHooks).noquote() << "hook" << name << "was used but never set; the application did not wire it";
}

}  // namespace brevio
