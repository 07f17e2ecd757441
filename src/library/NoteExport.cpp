#include "library/NoteExport.h"

#include "ui/TimeCode.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QSaveFile>
#include <QTextDocument>
#include <QUrl>

namespace brevio {

QString noteAsHTML(const QString& title, const QString& summary, const std::optional<QDateTime>& date,
                   const QString& notes, const QList<AttributedLine>& transcript) {
  QTextDocument document;
  document.setMarkdown(notes, QTextDocument::MarkdownDialectGitHub);
  // The rendered notes come from Markdown, which cannot carry raw HTML here:
  // the document model keeps text, and toHtml escapes it.
  QString bodyHtml = document.toHtml();
  const qsizetype bodyStart = bodyHtml.indexOf(QStringLiteral("<body"));
  const qsizetype bodyOpenEnd = bodyStart >= 0 ? bodyHtml.indexOf(u'>', bodyStart) : -1;
  const qsizetype bodyEnd = bodyHtml.lastIndexOf(QStringLiteral("</body>"));
  if (bodyOpenEnd >= 0 && bodyEnd > bodyOpenEnd) bodyHtml = bodyHtml.mid(bodyOpenEnd + 1, bodyEnd - bodyOpenEnd - 1);

  QString html = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>"
                                "<style>body{font-family:sans-serif;max-width:720px;margin:40px auto;padding:0 16px;"
                                "line-height:1.5}.meta{color:#666}.line{margin:4px 0}</style></head><body>\n")
                     .arg(title.toHtmlEscaped());
  html += QStringLiteral("<h1>%1</h1>\n").arg(title.toHtmlEscaped());
  if (date) html += QStringLiteral("<p class=\"meta\">%1</p>\n").arg(QLocale::system().toString(date->toLocalTime(), QLocale::LongFormat).toHtmlEscaped());
  if (!summary.isEmpty()) html += QStringLiteral("<p><em>%1</em></p>\n").arg(summary.toHtmlEscaped());
  html += bodyHtml + u'\n';
  if (!transcript.isEmpty()) {
    html += QStringLiteral("<h2>Transcript</h2>\n");
    for (const AttributedLine& line : transcript) {
      html += QStringLiteral("<p class=\"line\"><span class=\"meta\">[%1]</span> ").arg(formatTimeCode(line.start));
      if (!line.speaker.isEmpty()) html += QStringLiteral("<strong>%1:</strong> ").arg(line.speaker.toHtmlEscaped());
      html += line.text.toHtmlEscaped() + QStringLiteral("</p>\n");
    }
  }
  html += QStringLiteral("</body></html>\n");
  return html;
}

void exportNoteAsHTML(QWidget* parent, const QString& title, const QString& summary,
                      const std::optional<QDateTime>& date, const QString& notes,
                      const QList<AttributedLine>& transcript) {
  QString proposed = title;
  proposed.replace(u'/', u'-');
  const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Share meeting"), proposed + QStringLiteral(".html"),
                                                    QStringLiteral("Web page (*.html)"));
  if (path.isEmpty()) return;
  QSaveFile file(path);
  const QByteArray bytes = noteAsHTML(title, summary, date, notes, transcript).toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    QMessageBox::warning(parent, QStringLiteral("Share meeting"),
                         QStringLiteral("Couldn't save the meeting file. Check free disk space, then try again.\n\n") +
                             file.errorString());
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace brevio
