#include "team/TeamPaths.h"

#include "brain/KeyStore.h"
#include "brain/KeychainStore.h"
#include "platform/core/AppPaths.h"
#include "platform/core/FileSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <stdexcept>

namespace brevio {

QString TeamPaths::defaultRoot() { return appDataFolder() + QStringLiteral("/team-sync"); }

const QStringList& TeamPaths::secretNames() {
  static const QStringList names{QStringLiteral("team-device-key"),   QStringLiteral("team-auth-token"),
                                 QStringLiteral("team-key-material"), QStringLiteral("team-recovery-key"),
                                 QStringLiteral("team-invite-secrets"), QStringLiteral("team-invite-spent")};
  return names;
}

TeamPaths TeamPaths::personal() const {
  const QFileInfo info(root);
  TeamPaths candidate{info.dir().filePath(info.fileName() + QStringLiteral("-personal")), isPeer,
                      QStringLiteral("personal-")};
  if (holdsPersonalMarker() && !QFileInfo::exists(candidate.stateFile())) return *this;
  return candidate;
}

bool TeamPaths::holdsPersonalMarker() const { return QFileInfo::exists(personalMarkerPath()); }

void TeamPaths::writePersonalMarker() const {
  if (holdsPersonalMarker()) return;
  createRoot();
  writeFileAtomically(personalMarkerPath(), QByteArrayLiteral("personal\n"));
}

void TeamPaths::removePersonalMarker() const {
  if (!holdsPersonalMarker()) return;
  QFile marker(personalMarkerPath());
  if (!marker.remove()) throw std::runtime_error(marker.errorString().toStdString());
}

void TeamPaths::createRoot() const { makeOwnerOnlyFolder(root); }

void TeamPaths::createDirectory(const QString& path) {
  if (!makeOwnerOnlyFolder(path)) throw std::runtime_error("cannot create the folder " + path.toStdString());
}

QString TeamPaths::secretFilePath(const QString& name) const {
  return root + QStringLiteral("/keys/") + secretPrefix + name;
}

std::optional<QString> TeamPaths::readSecret(const QString& name) const {
  if (!isPeer) return loadAPIKey(secretPrefix + name);
  QFile file(secretFilePath(name));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = QString(decoder.decode(file.readAll())).trimmed();
  if (decoder.hasError() || text.isEmpty()) return std::nullopt;
  return text;
}

TeamPaths::SecretLookup TeamPaths::lookupSecret(const QString& name) const {
  if (isPeer) {
    if (const auto text = readSecret(name)) return {text, false};
    return {std::nullopt, QFileInfo::exists(secretFilePath(name))};
  }
  const KeychainReadResult read = KeychainStore::read(keychainServiceName(secretPrefix + name));
  if (read.value) return {read.value, false};
  if (read.failure && read.failure->kind != KeychainReadFailure::Kind::Missing) return {std::nullopt, true};
  // Only an item that is not there falls back to the legacy key file.
  return {readSecret(name), false};
}

bool TeamPaths::writeSecret(const QString& name, const QString& value) const {
  if (!isPeer) return storeAPIKey(value, secretPrefix + name);
  makeOwnerOnlyFolder(root + QStringLiteral("/keys"));
  // The old secret goes first, so a failed write leaves none rather than a
  // stale one beside a caller that believes the new one is stored.
  QFile::remove(secretFilePath(name));
  return writeFileAtomically(secretFilePath(name), value.toUtf8(), true).ok;
}

bool TeamPaths::deleteSecret(const QString& name) const {
  const QString fullName = secretPrefix + name;
  if (isPeer) {
    QFile::remove(secretFilePath(name));
    return !QFileInfo::exists(secretFilePath(name));
  }
  KeychainStore::remove(keychainServiceName(fullName));
  removeLegacyKeyFile(fullName);
  return !KeychainStore::read(keychainServiceName(fullName)).value.has_value();
}

}  // namespace brevio
