#include "team/TeamPaths.h"

#include "platform/core/FileSafety.h"
#include "platform/core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringDecoder>

namespace brevio {

BREVIO_LOG_CATEGORY(lcTeamPaths, "TeamPaths")

namespace {

const QString kPendingMarker = QStringLiteral("legacy-secrets-pending");
const QString kPersonalMarker = QStringLiteral("personal.marker");
const QString kStateFile = QStringLiteral("state.json");

QString path(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

std::optional<QString> peerSecret(const QString& root, const QString& fullName) {
  QFile file(root + QStringLiteral("/keys/") + fullName);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = QString(decoder.decode(file.readAll())).trimmed();
  if (decoder.hasError() || text.isEmpty()) return std::nullopt;
  return text;
}

enum class Found { Present, Missing, Unreadable };

// A keyring secret as the move needs to see it: any failure other than a
// missing item is told apart, so nothing is moved on a guess.
std::pair<Found, QString> keyringSecret(const TeamPaths& slot, const QString& name) {
  const TeamPaths::SecretLookup found = slot.lookupSecret(name);
  if (found.value) return {Found::Present, *found.value};
  return {found.unreadable ? Found::Unreadable : Found::Missing, {}};
}

void deleteCopies(const TeamPaths& staging, const QMap<QString, QString>& secrets) {
  for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) staging.deleteSecret(it.key());
}

QString personalRootBeside(const TeamPaths& teamSlot) {
  const QFileInfo info(teamSlot.root);
  return info.dir().filePath(info.fileName() + QStringLiteral("-personal"));
}

}  // namespace

bool personalSpaceMoveDue(const TeamPaths& teamSlot) {
  const QString personalRoot = personalRootBeside(teamSlot);
  if (QFileInfo::exists(path(personalRoot, kPendingMarker))) return true;
  return QFileInfo::exists(path(teamSlot.root, kPersonalMarker)) && QFileInfo::exists(path(teamSlot.root, kStateFile)) &&
         !QFileInfo::exists(path(personalRoot, kStateFile));
}

bool movePersonalSpaceOutOfTeamSlot(const TeamPaths& teamSlot) {
  const QString personalRoot = personalRootBeside(teamSlot);
  const TeamPaths personal{personalRoot, teamSlot.isPeer, QStringLiteral("personal-")};
  const TeamPaths staging{teamSlot.root, teamSlot.isPeer, QStringLiteral("personal-")};
  const TeamPaths legacy{personalRoot, teamSlot.isPeer, teamSlot.secretPrefix};

  if (QFileInfo::exists(path(personalRoot, kPendingMarker))) {
    finishLegacySecretCleanup(teamSlot, legacy, path(personalRoot, kPendingMarker));
    return true;
  }
  if (!QFileInfo::exists(path(teamSlot.root, kPersonalMarker))) return false;
  if (!QFileInfo::exists(path(teamSlot.root, kStateFile))) return false;
  if (QFileInfo::exists(personal.stateFile())) return false;

  QMap<QString, QString> secrets;
  for (const QString& name : TeamPaths::secretNames()) {
    if (teamSlot.isPeer) {
      if (const auto text = peerSecret(teamSlot.root, teamSlot.secretPrefix + name)) secrets.insert(name, *text);
      continue;
    }
    const auto [found, text] = keyringSecret(teamSlot, name);
    if (found == Found::Unreadable) {
      qCCritical(lcTeamPaths).noquote() << "could not read" << name << "of the personal space; left in place";
      return false;
    }
    if (found == Found::Present) secrets.insert(name, text);
  }
  if (!secrets.contains(QStringLiteral("team-device-key")) || !secrets.contains(QStringLiteral("team-auth-token"))) {
    qCCritical(lcTeamPaths) << "personal space in the team slot, but its key or token is unreadable; left in place";
    return false;
  }
  for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
    if (!staging.writeSecret(it.key(), it.value())) {
      qCCritical(lcTeamPaths).noquote() << "could not copy" << it.key() << "for the personal space; left in place";
      deleteCopies(staging, secrets);
      return false;
    }
  }
  for (auto it = secrets.cbegin(); it != secrets.cend(); ++it) {
    const auto copy = staging.readSecret(it.key());
    if (!copy || copy->isEmpty() || *copy != it.value()) {
      qCCritical(lcTeamPaths).noquote() << "the copy of" << it.key() << "does not read back; left in place";
      deleteCopies(staging, secrets);
      return false;
    }
  }

  QString failure;
  const QString stagedMarker = path(teamSlot.root, kPendingMarker);
  const WriteOutcome marked = writeFileAtomically(stagedMarker, QByteArrayLiteral("pending\n"));
  if (!marked.ok) {
    failure = marked.error;
  } else {
    QDir personalFolder(personalRoot);
    if (personalFolder.exists() && personalFolder.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) &&
        !personalFolder.removeRecursively())
      failure = QStringLiteral("the empty folder %1 could not be removed").arg(personalRoot);
    else if (!QDir().rename(teamSlot.root, personalRoot))
      failure = QStringLiteral("%1 could not be moved to %2").arg(teamSlot.root, personalRoot);
  }
  if (!failure.isEmpty()) {
    qCCritical(lcTeamPaths).noquote() << "could not move the personal space into its own slot:" << failure;
    deleteCopies(staging, secrets);
    QFile::remove(stagedMarker);
    return false;
  }
  finishLegacySecretCleanup(teamSlot, legacy, path(personalRoot, kPendingMarker));
  qCInfo(lcTeamPaths).noquote() << "moved the personal space out of the team slot into" << personalRoot;
  return true;
}

void finishLegacySecretCleanup(const TeamPaths& teamSlot, const TeamPaths& legacy, const QString& marker) {
  // A shared team joined in the team slot meanwhile uses the old names.
  if (QFileInfo::exists(path(teamSlot.root, kStateFile))) return;
  for (const QString& name : TeamPaths::secretNames()) legacy.deleteSecret(name);
  for (const QString& name : TeamPaths::secretNames()) {
    if (legacy.isPeer) {
      if (peerSecret(legacy.root, legacy.secretPrefix + name)) return;
      continue;
    }
    const auto [found, text] = keyringSecret(legacy, name);
    if (found != Found::Missing) return;
  }
  QFile::remove(marker);
}

}  // namespace brevio
