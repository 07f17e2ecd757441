#include "onboarding/WelcomeNote.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace brevio::WelcomeNote {

QString stepName(Step step) {
  switch (step) {
    case Step::recordCall: return QStringLiteral("recordCall");
    case Step::dictate: return QStringLiteral("dictate");
    case Step::connectAgent: return QStringLiteral("connectAgent");
  }
  return {};
}

QString doneKey(Step step) { return QStringLiteral("welcomeNote.done.") + stepName(step); }

void markDone(Step step) {
  UserDefaults& defaults = UserDefaults::standard();
  if (defaults.boolean(doneKey(step))) return;
  defaults.set(doneKey(step), true);
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app, [] { NotificationCenter::shared().post(QStringLiteral("brevioWelcomeNoteChanged")); },
      Qt::QueuedConnection);
}

}  // namespace brevio::WelcomeNote
