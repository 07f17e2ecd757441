#include "vault/VaultPath.h"

#include "vault/VaultStore.h"

#include <QFileInfo>

namespace brevio {

std::optional<VaultPath> vaultPathOf(const QString& file, const QString& vault) {
  RootedFolder room(vault);
  if (!room.isOpen()) {
    qCCritical(lcVault).noquote() << "refused:" << room.error();
    return std::nullopt;
  }
  const std::optional<QString> relative = room.relativePathOf(file);
  if (!relative) {
    qCCritical(lcVault).noquote() << "refused: a path that is not inside the notes folder:" << Private(file);
    return std::nullopt;
  }
  return VaultPath{std::move(room), *relative};
}

std::optional<VaultPath> readablePathOf(const QString& file) {
  const QString vault = VaultStore::vaultRoot();
  if (RootedFolder(vault).relativePathOf(file)) return vaultPathOf(file, vault);
  const QFileInfo info(file);
  return vaultPathOf(info.absoluteFilePath(), info.absolutePath());
}

}  // namespace brevio
