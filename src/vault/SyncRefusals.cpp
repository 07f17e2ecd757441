#include "vault/SyncRefusals.h"

#include "vault/GitLayers.h"
#include "vault/VaultGit.h"

#include "platform/core/NotificationCenter.h"

#include <QMutex>
#include <QSet>

namespace brevio {

namespace {

struct Refusals {
  QMutex mutex;
  QSet<QString> announced;
  quint64 met = 0;  // by every run so far
};

Refusals& refusals() {
  static Refusals* instance = new Refusals;
  return *instance;
}

// Every commit run of a refused vault meets the same reason: the user is told
// once, not at each note, until a run meets no refusal.
void announceRefusal(const QString& why, const std::optional<SyncConsent>& consent) {
  {
    QMutexLocker lock(&refusals().mutex);
    if (refusals().announced.contains(why)) return;
    refusals().announced.insert(why);
  }
  const QString sentence = why.first(1).toUpper() + why.sliced(1) + QLatin1Char('.');
  NotificationCenter::shared().post(QString::fromLatin1(VaultGit::kRepositoryRefused),
                                    toVariant(AnnouncedRefusal{sentence, consent}));
}

}  // namespace

void refuseRun(const QString& refusal, const std::optional<SyncConsent>& consent) {
  qCCritical(lcVaultGit).noquote() << refusal;
  {
    QMutexLocker lock(&refusals().mutex);
    ++refusals().met;
  }
  announceRefusal(refusal, consent);
}

bool allowedOrAsked(const SyncConsent& consent) {
  if (syncConsentSwitchedOff() || isAllowed(consent)) return true;
  refuseRun(refusalOf(consent), consent);
  return false;
}

quint64 refusalsSoFar() {
  QMutexLocker lock(&refusals().mutex);
  return refusals().met;
}

void admitAfterRefusals() {
  {
    QMutexLocker lock(&refusals().mutex);
    if (refusals().announced.isEmpty()) return;
    refusals().announced.clear();
  }
  NotificationCenter::shared().post(QString::fromLatin1(VaultGit::kRepositoryAdmitted));
}

void forgetAnnouncedRefusals() {
  QMutexLocker lock(&refusals().mutex);
  refusals().announced.clear();
}

CheckedGit checkedGit(const QString& vault) {
  return CheckedGit(vault, [](const QString& refusal) { refuseRun(refusal); });
}

void resetSyncRefusalsForTesting() { forgetAnnouncedRefusals(); }

}  // namespace brevio
