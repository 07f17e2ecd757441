#pragma once

#include "ui/AttributedLine.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace brevio {

// A meeting note as one self-contained web page: title, date and summary, the
// notes (a small Markdown subset), the transcript collapsed, and a footer.
// Every text from the note is escaped and the page holds no script; images
// are embedded only from `imagesFolder` (the note's own attachments), any
// other image is left out.
QString meetingHTML(const QString& title, const QString& summary, const std::optional<QDateTime>& date,
                    const QString& notes, const QList<AttributedLine>& lines, const QString& imagesFolder = {});
QString notesHTML(const QString& notes, const QString& imagesFolder = {});
QString inlineHTML(const QString& line, const QString& imagesFolder = {});
QString transcriptHTML(const QList<AttributedLine>& lines);
QString htmlEscaped(const QString& text);
// The file name stem for a title: its first 8 words, lower case, joined by "-".
QString exportFileName(const QString& title);

// Builds the page, asks where to save it ("Share meeting"), writes it and
// opens it; a failed write is shown in an alert.
void exportNoteAsHTML(QWidget* parent, const QString& title, const QString& summary,
                      const std::optional<QDateTime>& date, const QString& notes,
                      const QList<AttributedLine>& transcript, const QString& imagesFolder = {});

}  // namespace brevio
