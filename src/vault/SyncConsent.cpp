#include "vault/SyncConsent.h"

#include "platform/core/UserDefaults.h"

#include <QDir>
#include <QStringList>

namespace brevio {
namespace {

// How one answer is written in the user defaults: readable, one string.
QString entryOf(const SyncConsent& consent) {
  return (consent.kind == SyncConsent::Kind::localPlace ? QStringLiteral("place:") : QStringLiteral("history:")) +
         consent.place;
}

QString vaultKeyOf(const SyncConsent& consent) { return QDir::cleanPath(consent.vault); }

}  // namespace

QVariantMap toVariant(const SyncConsent& consent) {
  return {{QStringLiteral("kind"), consent.kind == SyncConsent::Kind::localPlace ? QStringLiteral("localPlace")
                                                                               : QStringLiteral("unrelatedHistory")},
          {QStringLiteral("vault"), consent.vault},
          {QStringLiteral("remote"), consent.remote},
          {QStringLiteral("place"), consent.place},
          {QStringLiteral("onThisComputer"), consent.onThisComputer}};
}

std::optional<SyncConsent> syncConsentFromVariant(const QVariant& value) {
  const QVariantMap map = value.toMap();
  const QString kind = map.value(QStringLiteral("kind")).toString();
  if (kind != u"localPlace" && kind != u"unrelatedHistory") return std::nullopt;
  SyncConsent consent;
  consent.kind = kind == u"localPlace" ? SyncConsent::Kind::localPlace : SyncConsent::Kind::unrelatedHistory;
  consent.vault = map.value(QStringLiteral("vault")).toString();
  consent.remote = map.value(QStringLiteral("remote")).toString();
  consent.place = map.value(QStringLiteral("place")).toString();
  consent.onThisComputer = map.value(QStringLiteral("onThisComputer")).toBool();
  if (consent.vault.isEmpty() || consent.place.isEmpty()) return std::nullopt;
  return consent;
}

bool isAllowed(const SyncConsent& consent) {
  const QVariantMap answers = UserDefaults::standard().dictionary(QString::fromLatin1(kSyncConsentsKey));
  return answers.value(vaultKeyOf(consent)).toStringList().contains(entryOf(consent));
}

void allow(const SyncConsent& consent) {
  UserDefaults& defaults = UserDefaults::standard();
  const QString key = QString::fromLatin1(kSyncConsentsKey);
  QVariantMap answers = defaults.dictionary(key);
  QStringList allowed = answers.value(vaultKeyOf(consent)).toStringList();
  if (allowed.contains(entryOf(consent))) return;
  allowed.append(entryOf(consent));
  answers.insert(vaultKeyOf(consent), allowed);
  defaults.set(key, answers);
}

QString refusalOf(const SyncConsent& consent) {
  if (consent.kind == SyncConsent::Kind::localPlace) {
    return "the notes folder's remote " + consent.remote + " leads to " + consent.place +
           " on this computer, outside the notes folder; so that nothing else of this computer leaves or comes in "
           "through a sync, Tavlin pulls and pushes nothing until you let it sync with that place (the button "
           "below this message)";
  }
  const QString where = consent.onThisComputer ? consent.place + QStringLiteral(" on this computer") : consent.place;
  return "the notes folder's remote " + consent.remote + " (" + where +
         ") holds a history unrelated to the notes folder's, which a pull would join with everything it holds; "
         "Tavlin pulls and pushes nothing until you let it join that history (the button below this message)";
}

QVariant toVariant(const AnnouncedRefusal& refusal) {
  if (!refusal.consent) return refusal.sentence;
  return QVariantMap{{QStringLiteral("sentence"), refusal.sentence}, {QStringLiteral("consent"), toVariant(*refusal.consent)}};
}

AnnouncedRefusal announcedRefusalFrom(const QVariant& value) {
  if (value.typeId() != QMetaType::QVariantMap) return {value.toString(), std::nullopt};
  const QVariantMap map = value.toMap();
  return {map.value(QStringLiteral("sentence")).toString(), syncConsentFromVariant(map.value(QStringLiteral("consent")))};
}

}  // namespace brevio
