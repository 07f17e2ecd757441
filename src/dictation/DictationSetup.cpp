#include "dictation/DictationSetup.h"

#include "platform/core/UserDefaults.h"

#include <qcoro/qcorosignal.h>

namespace brevio {

DictationEngineMigration& DictationEngineMigration::shared() {
  static DictationEngineMigration* instance = new DictationEngineMigration;
  return *instance;
}

// The engines to migrate between arrive with the dictation engines; until
// then there is nothing to choose and the migration ends at once.
void DictationEngineMigration::start() {
  if (m_started) return;
  m_started = true;
  m_finished = true;
  Q_EMIT finished();
}

QCoro::Task<void> DictationEngineMigration::waitUntilFinished() {
  if (m_finished) co_return;
  co_await qCoro(this, &DictationEngineMigration::finished);
}

DictationEngineMigration& dictationEngineMigrationTask() {
  DictationEngineMigration& migration = DictationEngineMigration::shared();
  migration.start();
  return migration;
}

bool dictationMayUseWhisper() {
  const UserDefaults& defaults = UserDefaults::standard();
  return !(defaults.string(QLatin1String(kDictationEngineKey)) == QStringLiteral("parakeet") &&
           defaults.boolean(QLatin1String(kDictationEnginePinnedKey)));
}

void resumePendingAccessibilityRequest() {
  UserDefaults& defaults = UserDefaults::standard();
  if (!defaults.boolean(QLatin1String(kPendingAccessibilityRequestKey))) return;
  defaults.remove(QLatin1String(kPendingAccessibilityRequestKey));
}

}  // namespace brevio
