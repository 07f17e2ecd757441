#pragma once

#include "team/SharedNotesStore.h"
#include "team/TeamPaths.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace brevio {

// shared_notes and get_shared_note: the notes teammates shared with this
// computer, read from the local team-sync folder; never written, never
// fetched. get_shared_note throws VaultTools::ToolError for unknown ids.
namespace SharedNoteTools {

QString sharedNotes(std::optional<QString> query, std::optional<qint64> limit, const TeamPaths& paths);
QString getSharedNote(const QString& id, std::optional<qint64> offset, std::optional<qint64> maxChars,
                      const TeamPaths& paths);

QJsonObject sharedNoteOut(const SharedNotesStore::Entry& entry, const QString& markdown,
                          const std::optional<QString>& ownDeviceId, const QMap<QString, QString>& deviceNames,
                          const std::optional<QString>& excerpt);

}  // namespace SharedNoteTools
}  // namespace brevio
