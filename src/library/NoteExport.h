#pragma once

#include "ui/AttributedLine.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace brevio {

// A meeting note as one self-contained web page: title, date, summary, the
// notes (Markdown rendered) and the transcript. Every text is escaped.
QString noteAsHTML(const QString& title, const QString& summary, const std::optional<QDateTime>& date,
                   const QString& notes, const QList<AttributedLine>& transcript);

// Asks where to save the page ("Share meeting"), writes it and opens it; a
// failed write is shown in an alert.
void exportNoteAsHTML(QWidget* parent, const QString& title, const QString& summary,
                      const std::optional<QDateTime>& date, const QString& notes,
                      const QList<AttributedLine>& transcript);

}  // namespace brevio
