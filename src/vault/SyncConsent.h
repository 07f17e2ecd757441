#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace brevio {

// What a sync asks the user to allow before it goes on: a remote that leads
// to a place of this computer (a folder, file://, or ssh, git or http back
// here) reads and writes data of this computer outside the notes folder, and
// a pull that joins a history unrelated to the notes folder's brings all of
// another repository in; a handed-over folder's settings can name either.
// The answer lives in the app's own settings (user defaults), for one notes
// folder and one place, never in the folder, as git keeps safe.directory in
// the user's settings and not in a repository.
struct SyncConsent {
  enum class Kind { localPlace, unrelatedHistory };
  Kind kind = Kind::localPlace;
  QString vault;   // the notes folder
  QString remote;  // the remote's name, as the sentence names it
  // The repository of this computer the remote leads to (localPlace), or
  // the place whose history is unrelated (unrelatedHistory): that
  // repository where the fetch came from this computer, else the address.
  QString place;
  // Whether an unrelated history came from this computer (said as such).
  bool onThisComputer = false;

  bool operator==(const SyncConsent&) const = default;
};

// The user defaults key the answers are kept under: for each notes folder,
// the places allowed.
inline constexpr char kSyncConsentsKey[] = "vaultSyncConsents";

QVariantMap toVariant(const SyncConsent& consent);
std::optional<SyncConsent> syncConsentFromVariant(const QVariant& value);

// Whether the user allowed it for that notes folder.
bool isAllowed(const SyncConsent& consent);
// Keeps the user's answer.
void allow(const SyncConsent& consent);

// Why nothing is synced until the user allows it: one lower-case clause,
// as the vault's refusals read, naming the place.
QString refusalOf(const SyncConsent& consent);

// A refusal as VaultGit announces it: the sentence, and what the user may
// allow to end it, if anything.
struct AnnouncedRefusal {
  QString sentence;
  std::optional<SyncConsent> consent;
};
QVariant toVariant(const AnnouncedRefusal& refusal);
AnnouncedRefusal announcedRefusalFrom(const QVariant& value);

}  // namespace brevio
