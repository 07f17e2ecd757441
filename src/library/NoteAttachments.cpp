#include "library/NoteAttachments.h"

#include <QDir>
#include <QFileInfo>

namespace brevio {

QString noteAttachmentsFolder(const QString& note, const QString& base) {
  const QString name = QFileInfo(note).fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString stem = dot > 0 ? name.left(dot) : name;
  return QDir::cleanPath(base) + QStringLiteral("/attachments/") + stem;
}

}  // namespace brevio
