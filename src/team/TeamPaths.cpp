#include "team/TeamPaths.h"

#include "platform/core/AppPaths.h"
#include "platform/core/FileSafety.h"

namespace brevio {

QString TeamPaths::defaultRoot() { return appDataFolder() + QStringLiteral("/team-sync"); }

void TeamPaths::ensureRoot() const { makeOwnerOnlyFolder(root); }

// Personal spaces arrive with team sync; no slot can hold one yet.
void movePersonalSpaceOutOfTeamSlot(const TeamPaths&) {}

}  // namespace brevio
