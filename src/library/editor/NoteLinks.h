#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace brevio {

// What a click on a link inside a note may do. Notes can come from someone
// else, so a link never starts another program without the user's say: web
// and mail addresses open only after a confirmation, files only when they lie
// inside the notes folder (and then in our own preview), anything else is
// refused with a message that says why.
struct NoteLinkAction {
  enum class Kind { ignore, preview, confirm, refuse };
  Kind kind = Kind::ignore;
  QUrl url;         // confirm: the address to open
  QString path;     // preview: the file, its links resolved
  QString message;  // refuse: the sentence shown
};

// `href` as the note text carries it; `vaultRoot` is the notes folder.
NoteLinkAction noteLinkAction(const QString& href, const QString& vaultRoot);

// Carries out noteLinkAction() for a click: the preview, the confirmation or
// the refusal show over `parent`'s window. False when `href` is no link.
bool openNoteLink(const QString& href, const QString& vaultRoot, QWidget* parent);

// The name of the desktop's default application for `url` (from the
// freedesktop mimeapps lists and desktop entries); empty when none is known.
QString defaultApplicationName(const QUrl& url);

}  // namespace brevio
