#pragma once

#include "ui/NoteBlockKind.h"

#include <QFont>
#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <map>
#include <optional>

class QTextBlock;
class QTextCursor;
class QTextDocument;

namespace brevio {

// A note's Markdown as the editor's rich text, and back. One text block per
// Markdown line (fence lines have none); markers live in the block and
// character formats (NoteKeys), never in the text. Plain functions, no state.

// Replaces the content of `document` by the Markdown. Relative image and file
// targets resolve against `baseFolder` (the vault); none loads without one.
void markdownToAttributed(const QString& markdown, QTextDocument& document, const QString& baseFolder = {});
QString attributedToMarkdown(const QTextDocument& document);

// One inline run of a line: its text and the character format that carries
// code, bold, italic, link and attachment keys (fonts come from the block).
struct NoteRun {
  QString text;
  QTextCharFormat format;
};
QList<NoteRun> inlineAttributed(const QString& text, const NoteBlockKind& kind, const QString& baseFolder = {});
// The Markdown of one text block's characters (no block marker).
QString inlineMarkdown(const QTextBlock& block);

NoteBlockKind blockKind(const QTextBlock& block);
// Sets the kind's block format on the cursor's block and restyles its
// characters (fonts and colours follow the kind; code runs keep theirs).
void applyBlockAttributes(const NoteBlockKind& kind, QTextCursor& cursor);

QTextBlockFormat noteParagraphStyle(const NoteBlockKind& kind);
// The character format a run of `kind` gets for its keys.
QTextCharFormat styledRunFormat(const QTextCharFormat& keys, const NoteBlockKind& kind);

// A link or image target as a local file path; empty for web addresses when
// no base folder is given.
QString resolveAttachmentURL(const QString& target, const QString& baseFolder);
bool isFileLink(const QString& target);

}  // namespace brevio
