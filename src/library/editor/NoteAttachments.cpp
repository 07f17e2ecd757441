#include "library/editor/NoteAttachments.h"

#include "platform/core/Log.h"
#include "platform/core/RootedFolder.h"
#include "vault/VaultGit.h"
#include "vault/VaultRoom.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QUrl>

namespace brevio {

BREVIO_LOG_CATEGORY(lcNoteAttachments, "NoteAttachments")

namespace {

QString stemOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot > 0 ? name.left(dot) : name;
}

bool isImageFile(const QString& name) {
  const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  return type.isValid() && type.name().startsWith(QStringLiteral("image/"));
}

}  // namespace

std::optional<QString> copyIntoAttachments(const QString& source, const QString& folder, const QString& vault) {
  const VaultRoom opened = openVaultRoom(vault);
  const RootedFolder& room = opened.room;
  const std::optional<QString> relativeFolder = room.relativePathOf(folder);
  const WriteOutcome made = relativeFolder ? room.makeFolders(*relativeFolder, 0700)
                                           : WriteOutcome{false, QStringLiteral("the folder is not inside the vault")};
  if (!made.ok) {
    qCCritical(lcNoteAttachments).noquote() << "attachment folder unavailable, dropped file lost:" << made.error;
    return std::nullopt;
  }
  const QFileInfo info(source);
  const QString name = info.fileName();
  const qsizetype dot = name.lastIndexOf(u'.');
  const QString stem = dot > 0 ? name.left(dot) : name;
  const QString extension = dot > 0 ? name.mid(dot + 1) : QString();
  QString candidate = name;
  for (int counter = 2; room.holdsName(*relativeFolder + u'/' + candidate); ++counter) {
    candidate = stem + u'-' + QString::number(counter) + (extension.isEmpty() ? QString() : u'.' + extension);
  }
  const QString target = *relativeFolder + u'/' + candidate;
  // Only regular files are taken: a folder, device or pipe dropped by mistake
  // is not copied.
  QFile file(source);
  if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
    qCCritical(lcNoteAttachments).noquote()
        << "dropped file couldn't be copied into the vault:" << (info.isFile() ? file.errorString() : QStringLiteral("not a regular file"));
    return std::nullopt;
  }
  const WriteOutcome written = room.write(target, file.readAll(), 0600);
  if (!written.ok) {
    qCCritical(lcNoteAttachments).noquote() << "dropped file couldn't be copied into the vault:" << written.error;
    return std::nullopt;
  }
  return room.absolutePathOf(target);
}

QString percentEncodedAttachmentPath(const QString& path) {
  return QString::fromUtf8(QUrl::toPercentEncoding(path, "/-._~!$&'*+,;=:@", "()[]"));
}

QString attachDroppedFiles(const QStringList& files, const QString& note, const QString& vault) {
  const QString folder = QDir::cleanPath(noteAttachmentsFolder(note, vault));
  const QString folderName = QFileInfo(folder).fileName();
  QStringList lines;
  QStringList paths;
  for (const QString& source : files) {
    const auto copy = copyIntoAttachments(source, folder, vault);
    if (!copy) continue;
    const QString path =
        percentEncodedAttachmentPath(QStringLiteral("attachments/") + folderName + u'/' + QFileInfo(*copy).fileName());
    const QString name = stemOf(QFileInfo(source).fileName());
    lines << (isImageFile(source) ? QStringLiteral("![") : QStringLiteral("[")) + name + QStringLiteral("](") + path +
                 u')';
    paths << VaultGit::relativePath(*copy, vault);
  }
  if (!paths.isEmpty()) {
    const QString message = paths.size() == 1 ? QStringLiteral("Add note attachment")
                                              : QStringLiteral("Add %1 note attachments").arg(paths.size());
    VaultGit::commit(paths, message, vault);
  }
  return lines.join(QStringLiteral("\n\n"));
}

}  // namespace brevio
