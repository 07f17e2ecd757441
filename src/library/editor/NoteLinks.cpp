#include "library/editor/NoteLinks.h"

#include "library/editor/LinkConfirmation.h"
#include "library/editor/NoteDocument.h"
#include "library/editor/NotePreviewPanel.h"
#include "platform/core/RootedFolder.h"
#include "platform/desktop/DesktopEntry.h"

#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

namespace brevio {
namespace {

NoteLinkAction refused(const QString& message) { return {NoteLinkAction::Kind::refuse, {}, {}, message}; }

NoteLinkAction fileAction(const QString& href, const QString& vaultRoot) {
  const QString path = QDir::cleanPath(resolveAttachmentURL(href, vaultRoot));
  // Through the notes folder's room: a link in the folder may point anywhere,
  // so it counts as elsewhere and is never followed.
  const RootedFolder room(vaultRoot);
  const std::optional<QString> relative = room.relativePathOf(path);
  const RootedEntry entry = relative ? room.entry(*relative) : RootedEntry();
  const EntryKind kind = entry.kind;
  const bool behindALink = kind == EntryKind::unreachable && (entry.error == ELOOP || entry.error == EXDEV);
  if (!relative || kind == EntryKind::symbolicLink || behindALink)
    return refused(QStringLiteral("This link goes to a file outside your notes folder, so Tavlin won't open it. "
                                  "Move the file into the notes folder to open it from a note."));
  // A file that cannot be looked at may be there still: it is not called gone.
  if (kind == EntryKind::unreachable)
    return refused(QStringLiteral("Tavlin can't read this file in your notes folder. Check that its folder can be "
                                  "opened, then try again."));
  if (kind != EntryKind::regularFile)
    return refused(QStringLiteral("Couldn't find this file in your notes folder. It may have been moved or deleted."));
  return {NoteLinkAction::Kind::preview, {}, room.absolutePathOf(*relative), {}};
}

QStringList mimeAppsLists() {
  QStringList lists;
  const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  lists << configHome + QStringLiteral("/mimeapps.list");
  for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
    if (dir != configHome) lists << dir + QStringLiteral("/mimeapps.list");
  for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    lists << dir + QStringLiteral("/applications/mimeapps.list");
  return lists;
}

// One key of one group of a mimeapps list; its keys hold "/" and its values
// ",", which the INI reader of QSettings would take apart.
QString keyFileValue(const QString& file, const QString& group, const QString& key) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  bool inGroup = false;
  while (!in.atEnd()) {
    const QString line = QString::fromUtf8(in.readLine()).trimmed();
    if (line.startsWith(u'[')) {
      inGroup = line == u'[' + group + u']';
      continue;
    }
    if (!inGroup || line.startsWith(u'#')) continue;
    const qsizetype equals = line.indexOf(u'=');
    if (equals > 0 && line.left(equals).trimmed() == key) return line.mid(equals + 1).trimmed();
  }
  return {};
}

QString defaultDesktopEntry(const QString& mimeType) {
  for (const QString& list : mimeAppsLists()) {
    const QString first =
        keyFileValue(list, QStringLiteral("Default Applications"), mimeType).section(u';', 0, 0).trimmed();
    if (!first.isEmpty()) return first;
  }
  return {};
}

QString desktopEntryName(const QString& entry) {
  // A desktop id names a file; anything with a path in it is no id.
  if (entry.contains(u'/') || !entry.endsWith(QStringLiteral(".desktop"))) return {};
  for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
    const QString file = dir + QStringLiteral("/applications/") + entry;
    const auto keys = readDesktopEntry(file);
    const QString name = keys ? keys->value(QStringLiteral("Name")).trimmed() : QString();
    if (!name.isEmpty()) return name;
  }
  return {};
}

}  // namespace

NoteLinkAction noteLinkAction(const QString& href, const QString& vaultRoot) {
  if (href.trimmed().isEmpty()) return {};
  const QUrl url(href.trimmed());
  const QString scheme = url.scheme().toLower();
  if (scheme.isEmpty() || scheme == u"file") return fileAction(href.trimmed(), vaultRoot);
  const bool web = scheme == u"http" || scheme == u"https";
  if ((web && !url.host().isEmpty()) || (scheme == u"mailto" && !url.path().isEmpty()))
    return {NoteLinkAction::Kind::confirm, url, {}, {}};
  if (web || scheme == u"mailto")
    return refused(QStringLiteral("This link isn't a complete address, so Tavlin can't open it. "
                                  "Check the link in the note."));
  return refused(QStringLiteral("Links in notes can only open web pages and email addresses, and this one starts "
                                "with \u201c%1:\u201d. Copy the link and open it yourself if you trust it.")
                     .arg(url.scheme()));
}

namespace {

void confirmOpen(const QUrl& url, QWidget* parent) {
  auto* confirm = new LinkConfirmation(url, defaultApplicationName(url), parent);
  confirm->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(confirm, &QDialog::accepted, confirm, [url] { QDesktopServices::openUrl(url); });
  confirm->open();
}

}  // namespace

bool openNoteLink(const QString& href, const QString& vaultRoot, QWidget* parent) {
  QWidget* window = parent ? parent->window() : nullptr;
  const NoteLinkAction action = noteLinkAction(href, vaultRoot);
  switch (action.kind) {
    case NoteLinkAction::Kind::ignore: return false;
    case NoteLinkAction::Kind::preview: {
      NotePreviewPanel::shared()->showPreview(action.path, vaultRoot);
      return true;
    }
    case NoteLinkAction::Kind::confirm: confirmOpen(action.url, window); return true;
    case NoteLinkAction::Kind::refuse: {
      auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Can't open this link"), action.message,
                                  QMessageBox::Ok, window);
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->open();
      return true;
    }
  }
  return false;
}

QString defaultApplicationName(const QUrl& url) {
  const QString mimeType = url.isLocalFile() ? QMimeDatabase().mimeTypeForFile(url.toLocalFile()).name()
                                             : QStringLiteral("x-scheme-handler/") + url.scheme().toLower();
  return desktopEntryName(defaultDesktopEntry(mimeType));
}

}  // namespace brevio
