#include "dictation/settings/DictationSettings.h"

#include "dictation/DictationLog.h"
#include "platform/core/Analytics.h"
#include "platform/core/RunAside.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/ParakeetBackend.h"
#include "speech/parakeet/EngineLanguageCheck.h"
#include "speech/parakeet/ParakeetModel.h"
#include "vault/VaultStore.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>

namespace brevio {
namespace {

const QString kWhisper = QStringLiteral("whisper");
const QString kParakeet = QStringLiteral("parakeet");

QString reasonWord(const std::optional<EngineLanguageVerdict::Reason>& reason) {
  if (!reason) return QStringLiteral("none");
  switch (*reason) {
    case EngineLanguageVerdict::Reason::macLanguage: return QStringLiteral("mac_language");
    case EngineLanguageVerdict::Reason::dictationLanguage: return QStringLiteral("dictation_language");
    case EngineLanguageVerdict::Reason::meetingHistory: return QStringLiteral("meeting_history");
  }
  return QStringLiteral("none");
}

bool isExplicitEngine(const std::optional<QString>& value) {
  return value && (*value == kWhisper || *value == kParakeet);
}

// Without a Parakeet runtime the languages cannot make Parakeet the default:
// storing it would only have every meeting announce that Parakeet is missing
// to a user who never asked for it.
QString pickedEngine(const EngineLanguageVerdict& verdict) {
  return verdict.needsWhisper || !parakeetBackend() ? kWhisper : kParakeet;
}

QString pickReason(const EngineLanguageVerdict& verdict) {
  if (verdict.needsWhisper) return reasonWord(verdict.reason);
  return parakeetBackend() ? QStringLiteral("none") : QStringLiteral("no_runtime");
}

// The usage event's label: the pick and its reason ("other" for a language
// outside Parakeet's whose source is unknown).
QString migrationLabel(const EngineLanguageVerdict& verdict) {
  const QString reason = verdict.needsWhisper && !verdict.reason ? QStringLiteral("other") : pickReason(verdict);
  return pickedEngine(verdict) + u'/' + reason;
}

QCoro::Task<bool> languageStep(UserDefaults& defaults, EngineLanguageScan scan) {
  const std::optional<QString> before = defaults.string(QLatin1String(kDictationEngineKey));
  if (isExplicitEngine(before)) {
    dictationLog(QStringLiteral("engine migration: keeping the explicit %1").arg(*before));
    co_return false;
  }
  QElapsedTimer timer;
  timer.start();
  QCoro::Task<EngineLanguageVerdict> scanning = runAside(std::move(scan));
  const EngineLanguageVerdict verdict = co_await scanning;
  dictationLog(QStringLiteral("engine migration: %1 reason=%2 language=<private> in %3 ms")
                   .arg(pickedEngine(verdict), pickReason(verdict))
                   .arg(timer.elapsed()));
  const std::optional<QString> after = defaults.string(QLatin1String(kDictationEngineKey));
  if (after != before || isExplicitEngine(after)) {
    dictationLog(QStringLiteral("engine migration: the pick made during the scan stays (%1)").arg(after.value_or(QString())));
    co_return false;
  }
  defaults.set(QLatin1String(kDictationEngineKey), pickedEngine(verdict));
  Analytics::track(QStringLiteral("engine_migrated"), migrationLabel(verdict));
  co_return true;
}

void routingStep(UserDefaults& defaults) {
  const QString home = defaults.string(QLatin1String(kDictationEngineKey)) == kWhisper ? kWhisper : kParakeet;
  defaults.set(QLatin1String(kDictationHomeEngineKey), home);
  defaults.set(QLatin1String(kDictationHomeConfidentRunKey), 0);
  defaults.set(QLatin1String(kDictationEngineMigrationKey), 3);
  dictationLog(QStringLiteral("engine migration: dictation routed, home %1").arg(home));
}

// The languages in use outside Parakeet's set, from the system's preferred
// languages, the dictation language settings and the newest meeting transcripts.
EngineLanguageVerdict scanLanguagesInUse() {
  const EngineLanguageCheck check = EngineLanguageCheck::withMeetingHistory(UserDefaults::standard(), VaultStore::vaultRoot());
  EngineLanguageVerdict verdict;
  verdict.needsWhisper = check.outside;
  if (check.outside) {
    verdict.reason = check.fromSystem    ? EngineLanguageVerdict::Reason::macLanguage
                     : check.fromHistory ? EngineLanguageVerdict::Reason::meetingHistory
                                         : EngineLanguageVerdict::Reason::dictationLanguage;
    verdict.language = check.language;
  }
  return verdict;
}

// A list stored under `key`: every element a string, else empty.
QStringList storedList(const char* key) {
  const QVariant value = UserDefaults::standard().value(QLatin1String(key));
  if (value.typeId() == QMetaType::QStringList) return value.toStringList();
  if (value.typeId() != QMetaType::QVariantList) return {};
  QStringList list;
  for (const QVariant& element : value.toList()) {
    if (element.typeId() != QMetaType::QString) return {};
    list << element.toString();
  }
  return list;
}

void addToList(const char* key, const QString& identifier) {
  const QString trimmed = identifier.trimmed();
  if (trimmed.isEmpty()) return;
  QStringList list = storedList(key);
  if (list.contains(trimmed)) return;
  list << trimmed;
  std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) {
    return a.normalized(QString::NormalizationForm_C) < b.normalized(QString::NormalizationForm_C);
  });
  UserDefaults::standard().set(QLatin1String(key), list);
}

void removeFromList(const char* key, const QString& identifier) {
  QStringList list = storedList(key);
  list.removeAll(identifier);
  UserDefaults::standard().set(QLatin1String(key), list);
}

}  // namespace

QString dictationEngineChoiceName(DictationEngineChoice choice) {
  return choice == DictationEngineChoice::whisper ? kWhisper : kParakeet;
}

void setDictationEnginePreference(DictationEnginePreference preference, UserDefaults& defaults) {
  const bool whisper = preference == DictationEnginePreference::whisper;
  defaults.set(QLatin1String(kDictationEngineKey), whisper ? kWhisper : kParakeet);
  defaults.set(QLatin1String(kDictationEnginePinnedKey), whisper);
}

bool dictationPrefersParakeet() {
  if (whisperIsChosen()) return false;
  return ParakeetModel::parakeetReady();
}

bool dictationEngineIsWhisper() { return whisperIsChosen(); }

bool dictationMayUseParakeet() { return !whisperIsChosen(); }

QCoro::Task<bool> runDictationEngineMigration(UserDefaults& defaults, EngineLanguageScan scan) {
  const qint64 progress = defaults.integer(QLatin1String(kDictationEngineMigrationKey));
  if (progress >= 3) co_return false;
  bool changed = false;
  if (progress < 2) changed = co_await languageStep(defaults, std::move(scan));
  routingStep(defaults);
  co_return changed;
}

DictationEngineMigration& DictationEngineMigration::shared() {
  static DictationEngineMigration* instance = new DictationEngineMigration;
  return *instance;
}

void DictationEngineMigration::start() {
  if (m_started) return;
  m_started = true;
  QCoro::connect(run(), this, [] {});
}

QCoro::Task<void> DictationEngineMigration::run() {
  QPointer<DictationEngineMigration> self(this);
  const bool changed = co_await runDictationEngineMigration(UserDefaults::standard(), &scanLanguagesInUse);
  if (!self) co_return;
  m_finished = true;
  if (changed && onEngineChanged) onEngineChanged();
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

bool dictationCleanupEnabled() {
  const QVariant value = UserDefaults::standard().value(QLatin1String(kDictationCleanupKey));
  return value.typeId() == QMetaType::Bool ? value.toBool() : true;
}

QStringList dictationBlockedApps() { return storedList(kDictationBlockedAppsKey); }
QStringList dictationAutoSendApps() { return storedList(kDictationAutoSendAppsKey); }
void addDictationBlockedApp(const QString& identifier) { addToList(kDictationBlockedAppsKey, identifier); }
void addDictationAutoSendApp(const QString& identifier) { addToList(kDictationAutoSendAppsKey, identifier); }
void removeDictationBlockedApp(const QString& identifier) { removeFromList(kDictationBlockedAppsKey, identifier); }
void removeDictationAutoSendApp(const QString& identifier) { removeFromList(kDictationAutoSendAppsKey, identifier); }

std::optional<QString> dictationFallbackLocale() {
  const QString value = UserDefaults::standard().string(QLatin1String(kDictationFallbackLocaleKey)).value_or(QString()).trimmed();
  if (value.isEmpty()) return std::nullopt;
  return value;
}

void setDictationFallbackLocale(const std::optional<QString>& locale) {
  if (locale && !locale->isEmpty())
    UserDefaults::standard().set(QLatin1String(kDictationFallbackLocaleKey), *locale);
  else
    UserDefaults::standard().remove(QLatin1String(kDictationFallbackLocaleKey));
}

void resumePendingAccessibilityRequest() {
  UserDefaults& defaults = UserDefaults::standard();
  if (!defaults.boolean(QLatin1String(kPendingAccessibilityRequestKey))) return;
  defaults.remove(QLatin1String(kPendingAccessibilityRequestKey));
}

}  // namespace brevio
