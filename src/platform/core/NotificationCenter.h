#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

namespace brevio {

// Process-wide named notifications ("brevioBrainChanged",
// "teamSyncRunFinished", …). Observers always run on the main thread: a post
// from the main thread is delivered before post() returns, a post from another
// thread is queued to the main thread.
class NotificationCenter : public QObject {
  Q_OBJECT

 public:
  static NotificationCenter& shared();

  void post(const QString& name, const QVariant& payload = {});

  // The observation lasts until `context` is destroyed or the returned
  // connection is disconnected.
  QMetaObject::Connection observe(const QString& name, QObject* context,
                                  std::function<void(const QVariant& payload)> handler);

 Q_SIGNALS:
  void posted(const QString& name, const QVariant& payload);

 private:
  NotificationCenter() = default;
};

}  // namespace brevio
