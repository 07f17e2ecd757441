#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// The layout of one team-sync folder (a sync slot) and where its secrets
// live: keyring items "Brevio-" + prefix + name, or, in a peer slot (tests
// only), 0600 files in the slot's 0700 "keys" folder.
struct TeamPaths {
  QString root;
  bool isPeer = false;
  QString secretPrefix;

  // "Brevio/team-sync" in the data folder.
  static QString defaultRoot();
  // The six secret names, in their fixed order.
  static const QStringList& secretNames();

  // The personal space's slot: the sibling "<root>-personal" with the prefix
  // "personal-", unless this slot holds the personal marker and the sibling
  // has no state yet (a personal space not moved out yet lives here).
  TeamPaths personal() const;

  QString stateFile() const { return root + QStringLiteral("/state.json"); }
  QString sharedIndexPath() const { return root + QStringLiteral("/shared/index.json"); }
  QString personalMarkerPath() const { return root + QStringLiteral("/personal.marker"); }

  bool holdsPersonalMarker() const;
  void writePersonalMarker() const;  // failures are ignored
  void removePersonalMarker() const;  // throws std::runtime_error when it stays

  // Creates the slot folder (0700); failures are ignored.
  void createRoot() const;
  // Throws std::runtime_error when the folder cannot be made.
  static void createDirectory(const QString& path);

  std::optional<QString> readSecret(const QString& name) const;
  // A secret as a caller that must never replace it on a failed read sees
  // it: a locked, refusing or silent keyring (or a key file that cannot be
  // opened) is told apart from an item that is not there.
  struct SecretLookup {
    std::optional<QString> value;
    bool unreadable = false;
  };
  SecretLookup lookupSecret(const QString& name) const;
  // True when stored; an empty value in a keyring slot removes the item.
  bool writeSecret(const QString& name, const QString& value) const;
  // True when the secret no longer reads back.
  bool deleteSecret(const QString& name) const;

  bool operator==(const TeamPaths&) const = default;

 private:
  QString secretFilePath(const QString& name) const;
};

// At launch: moves a personal space found in the team's slot into its own
// slot "<root>-personal" (secret prefix "personal-"), so that its device key,
// token and team key survive every step: the secrets are copied and read
// back, the folder is moved, and only then are the old names deleted. True
// when it moved the space or finished a cleanup a former launch left.
bool movePersonalSpaceOutOfTeamSlot(const TeamPaths& teamSlot);
// What movePersonalSpaceOutOfTeamSlot looks at first, from the files alone
// (no keyring call): a move or a left clean-up is due.
bool personalSpaceMoveDue(const TeamPaths& teamSlot);
// Deletes the personal space's secrets under their old names once no team
// uses those names, and then the pending marker; otherwise leaves it all
// for a later launch.
void finishLegacySecretCleanup(const TeamPaths& teamSlot, const TeamPaths& legacy, const QString& marker);

}  // namespace brevio
