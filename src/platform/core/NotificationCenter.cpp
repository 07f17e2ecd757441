#include "platform/core/NotificationCenter.h"

#include "platform/core/ThreadContext.h"

#include <QCoreApplication>
#include <QThread>

namespace brevio {

NotificationCenter& NotificationCenter::shared() {
  static NotificationCenter* center = [] {
    auto* instance = new NotificationCenter;
    if (QCoreApplication* app = QCoreApplication::instance()) instance->moveToThread(app->thread());
    return instance;
  }();
  return *center;
}

void NotificationCenter::post(const QString& name, const QVariant& payload) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    Q_EMIT posted(name, payload);
    return;
  }
  postTo(this, [this, name, payload] { Q_EMIT posted(name, payload); });
}

QMetaObject::Connection NotificationCenter::observe(const QString& name, QObject* context,
                                                    std::function<void(const QVariant&)> handler) {
  return connect(this, &NotificationCenter::posted, context,
                 [name, handler = std::move(handler)](const QString& postedName, const QVariant& payload) {
                   if (postedName == name) handler(payload);
                 });
}

}  // namespace brevio
