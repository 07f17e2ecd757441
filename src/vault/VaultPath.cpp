#include "vault/VaultPath.h"

#include "vault/VaultRoom.h"
#include "vault/VaultStore.h"

#include <QFileInfo>

namespace brevio {

namespace {

std::optional<VaultPath> beneath(RootedFolder room, const QString& file) {
  const std::optional<QString> relative = room.relativePathOf(file);
  if (!relative) {
    qCCritical(lcVault).noquote() << "refused: a path that is not inside the notes folder:" << Private(file);
    return std::nullopt;
  }
  return VaultPath{std::move(room), *relative};
}

}  // namespace

std::optional<VaultPath> vaultPathOf(const QString& file, const QString& vault) {
  RootedFolder room(vault);
  if (!room.isOpen()) {
    qCCritical(lcVault).noquote() << "refused:" << room.error();
    return std::nullopt;
  }
  return beneath(std::move(room), file);
}

std::optional<VaultPath> writablePathOf(const QString& file, const QString& vault) {
  // openVaultRoom logs and announces why the folder is not there.
  VaultRoom opened = openVaultRoom(vault);
  if (!opened.problem.isEmpty()) return std::nullopt;
  return beneath(std::move(opened.room), file);
}

std::optional<VaultPath> readablePathOf(const QString& file) {
  const QString vault = VaultStore::vaultRoot();
  if (RootedFolder(vault).relativePathOf(file)) return vaultPathOf(file, vault);
  const QFileInfo info(file);
  return vaultPathOf(info.absoluteFilePath(), info.absolutePath());
}

}  // namespace brevio
