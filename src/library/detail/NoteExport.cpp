#include "library/detail/NoteExport.h"

#include "platform/core/FileSafety.h"
#include "platform/core/RootedFolder.h"
#include "ui/TimeCode.h"
#include "platform/desktop/DialogStartFolder.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

namespace brevio {
namespace {

const char kStyleSheet[] =
    ":root{color-scheme:light;--ink:#17171a;--ink-2:#66686f;--ink-3:#8f9198;--paper:#ffffff;--plate:#ffffff;"
    "--shelf:#f8f8f9;--line:rgba(23,23,26,.10);--line-2:rgba(23,23,26,.06);"
    "--font-sans:system-ui,\"Segoe UI\",sans-serif;--font-mono:ui-monospace,monospace;"
    "--fs-1:11px;--fs-2:12px;--fs-3:13px;--fs-5:15px;--fs-7:17px;"
    "--s1:4px;--s2:8px;--s3:12px;--s4:16px;--s5:24px;--s6:32px;--s7:48px;--win-r:22px;}"
    "@media (prefers-color-scheme: dark){:root{color-scheme:dark;--ink:#f1f2f5;--ink-2:#9295a0;--ink-3:#71747d;"
    "--paper:#1a1b20;--plate:#23242a;--shelf:#292a30;--line:rgba(241,242,245,.10);--line-2:rgba(241,242,245,.06);}}"
    "*{box-sizing:border-box;}"
    "body{margin:0;background:var(--paper);color:var(--ink);font-family:var(--font-sans);font-size:16px;"
    "line-height:1.6;-webkit-font-smoothing:antialiased;}"
    "main{max-width:720px;margin:0 auto;padding:var(--s7) var(--s5);}"
    "img,svg{display:block;max-width:100%;}"
    ".head{margin-bottom:var(--s6);}"
    ".mark{fill:currentColor;margin-bottom:var(--s4);}"
    "h1{font-weight:400;font-size:clamp(30px,5vw,40px);line-height:1.14;letter-spacing:-.014em;"
    "margin:0 0 var(--s2);text-wrap:balance;}"
    ".sub{color:var(--ink-2);font-size:var(--fs-5);margin:0;}"
    "h2{font-weight:600;font-size:var(--fs-7);letter-spacing:-.008em;color:var(--ink);margin:var(--s6) 0 var(--s3);}"
    "p{color:var(--ink-2);max-width:66ch;margin:0 0 var(--s3);}"
    "strong,b{font-weight:inherit;color:var(--ink);}"
    "ul{margin:0 0 var(--s4);padding-left:var(--s5);color:var(--ink-2);}"
    "li{margin-bottom:var(--s1);}"
    "ul.tasks{list-style:none;padding-left:0;}"
    "ul.tasks li{display:flex;gap:var(--s2);align-items:baseline;color:var(--ink);}"
    "ul.tasks li.done{color:var(--ink-3);text-decoration:line-through;}"
    ".box{color:var(--ink-2);font-size:var(--fs-5);}"
    "img{border-radius:var(--s3);box-shadow:0 0 0 1px var(--line);margin:var(--s4) 0;}"
    ".tsc{background:var(--plate);border-radius:var(--win-r);overflow:hidden;box-shadow:0 0 0 1px var(--line);"
    "margin-top:var(--s7);}"
    ".tsc-bar{display:flex;align-items:center;gap:var(--s2);cursor:pointer;padding:10px var(--s4);"
    "background:var(--shelf);list-style:none;font-size:var(--fs-2);color:var(--ink-2);}"
    ".tsc-bar::-webkit-details-marker{display:none;}"
    ".tsc[open] .tsc-bar{border-bottom:1px solid var(--line-2);}"
    ".tsc-n{margin-left:auto;font-variant-numeric:tabular-nums;}"
    ".tsc-row{display:grid;grid-template-columns:auto minmax(0,1fr);gap:var(--s3);align-items:baseline;margin:0;"
    "max-width:none;padding:10px var(--s4);border-bottom:1px solid var(--line-2);font-size:var(--fs-3);"
    "line-height:1.5;color:var(--ink);}"
    ".tsc-row:last-child{border-bottom:0;}"
    ".tsc-t{font-family:var(--font-mono);font-size:var(--fs-1);color:var(--ink-2);font-variant-numeric:tabular-nums;}"
    ".foot{margin-top:var(--s7);padding-top:var(--s5);border-top:1px solid var(--line);color:var(--ink-2);"
    "font-size:var(--fs-3);}"
    ".foot-mark{fill:currentColor;color:var(--ink-3);margin-bottom:var(--s3);}"
    ".foot-name{color:var(--ink);font-size:var(--fs-5);margin:0 0 2px;}"
    ".foot-by{margin:0;}"
    "@media (max-width: 560px){main{padding:var(--s6) var(--s4);}.tsc{margin-top:var(--s6);"
    "border-radius:var(--s4);}.tsc-bar,.tsc-row{padding:10px var(--s3);}.tsc-row{gap:var(--s2);}}";

const char kLogoPath[] =
    "M7.066 72.24 C11.64 75.787 17.754 77.56 25.407 77.56 C41.733 78.407 52.019 74.373 54.247 71.5 C58.818 76.071 "
    "65.566 76.289 68.522 76.134 C69.232 76.096 69.609 75.332 69.266 74.71 C67.361 71.251 62.366 61.457 61.807 52.9 "
    "L61.807 30.24 C61.807 20.814 59.287 13.44 54.247 8.12 C49.207 2.707 41.927 0 32.407 0 C24.007 0 17.1 2.193 "
    "11.687 6.58 C6.367 10.873 3.007 16.52 1.607 23.52 C0.766 27.653 -0.661 40.216 0.347 57.4 C0.347 63.747 2.587 "
    "68.694 7.066 72.24 Z M17.5 23 a4.5 4.5 0 0 1 9 0 v14 a4.5 4.5 0 0 1 -9 0 Z M35.5 23 a4.5 4.5 0 0 1 9 0 v14 a4.5 "
    "4.5 0 0 1 -9 0 Z";

QString logoSVG(const QString& cssClass, int width, int height) {
  return QStringLiteral("<svg class=\"%1\" viewBox=\"0 0 70 78\" width=\"%2\" height=\"%3\" aria-hidden=\"true\">\n"
                        "  <path fill-rule=\"evenodd\" d=\"%4\"/>\n</svg>")
      .arg(cssClass)
      .arg(width)
      .arg(height)
      .arg(QString::fromLatin1(kLogoPath));
}

QString emphasised(const QString& escaped) {
  static const QRegularExpression strong(QStringLiteral("\\*\\*(.+?)\\*\\*"));
  static const QRegularExpression em(QStringLiteral("\\*(.+?)\\*"));
  QString out = escaped;
  out.replace(strong, QStringLiteral("<strong>\\1</strong>"));
  out.replace(em, QStringLiteral("<em>\\1</em>"));
  return out;
}

}  // namespace

QString htmlEscaped(const QString& text) {
  QString out = text;
  out.replace(u'&', QStringLiteral("&amp;"));
  out.replace(u'<', QStringLiteral("&lt;"));
  out.replace(u'>', QStringLiteral("&gt;"));
  out.replace(u'"', QStringLiteral("&quot;"));
  return out;
}

QString exportFileName(const QString& title) {
  QString lowered = title.toLower();
  for (QChar& c : lowered) {
    if (!c.isLetterOrNumber()) c = u'-';
  }
  const QStringList pieces = lowered.split(u'-', Qt::SkipEmptyParts).mid(0, 8);
  return pieces.isEmpty() ? QStringLiteral("meeting") : pieces.join(u'-');
}

QString inlineHTML(const QString& line, const QString& imagesFolder) {
  const qsizetype bang = line.indexOf(QStringLiteral("!["));
  const qsizetype middle = bang >= 0 ? line.indexOf(QStringLiteral("]("), bang + 2) : -1;
  const qsizetype close = middle >= 0 ? line.indexOf(u')', middle + 2) : -1;
  if (close < 0) return emphasised(htmlEscaped(line));
  const QString before = htmlEscaped(line.left(bang));
  const QString path = line.mid(middle + 2, close - middle - 2);
  // Only the note's own attachments are embedded, never a file elsewhere on
  // the machine the note happens to name.
  if (imagesFolder.isEmpty()) return before;
  const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
  // Relative targets are vault-relative, and the folder is attachments/<note>.
  const QString candidate =
      decoded.startsWith(u'/') ? decoded : QDir::cleanPath(imagesFolder + QStringLiteral("/../../") + decoded);
  // Through the attachments folder's room: no link is followed, and a pipe
  // named like an image is refused rather than waited on.
  const RootedFolder room(imagesFolder);
  const std::optional<QString> relative = room.relativePathOf(candidate);
  const RootedRead image = relative ? room.read(*relative) : RootedRead{};
  if (!image.bytes) return before;
  return before + QStringLiteral("<img src=\"data:image/png;base64,") + QString::fromLatin1(image.bytes->toBase64()) +
         QStringLiteral("\" alt=\"\">");
}

QString notesHTML(const QString& notes, const QString& imagesFolder) {
  QString out;
  QStringList paragraph;
  bool inList = false;
  const auto flush = [&] {
    if (paragraph.isEmpty()) return;
    out += QStringLiteral("<p>") + paragraph.join(u' ') + QStringLiteral("</p>");
    paragraph.clear();
  };
  const auto closeList = [&] {
    if (!inList) return;
    out += QStringLiteral("</ul>");
    inList = false;
  };
  for (const QString& raw : notes.split(u'\n')) {
    const QString line = raw.trimmed();
    const QString lower = line.toLower();
    if (line.isEmpty()) {
      flush();
    } else if (line.startsWith(QStringLiteral("## "))) {
      flush();
      closeList();
      out += QStringLiteral("<h2>") + inlineHTML(line.mid(3), imagesFolder) + QStringLiteral("</h2>");
    } else if (line.startsWith(QStringLiteral("!["))) {
      flush();
      closeList();
      out += inlineHTML(line, imagesFolder);
    } else if (line.startsWith(QStringLiteral("- [ ] ")) || lower.startsWith(QStringLiteral("- [x] "))) {
      flush();
      if (!inList) out += QStringLiteral("<ul class=\"tasks\">");
      inList = true;
      const bool done = lower.startsWith(QStringLiteral("- [x]"));
      out += QStringLiteral("<li class=\"") + (done ? QStringLiteral("done") : QString()) +
             QStringLiteral("\"><span class=\"box\">") + (done ? QStringLiteral("☑") : QStringLiteral("☐")) +
             QStringLiteral("</span> ") + inlineHTML(line.mid(6), imagesFolder) + QStringLiteral("</li>");
    } else if (line.startsWith(QStringLiteral("- "))) {
      flush();
      if (!inList) out += QStringLiteral("<ul>");
      inList = true;
      out += QStringLiteral("<li>") + inlineHTML(line.mid(2), imagesFolder) + QStringLiteral("</li>");
    } else {
      closeList();
      paragraph << inlineHTML(line, imagesFolder);
    }
  }
  flush();
  closeList();
  return out;
}

QString transcriptHTML(const QList<AttributedLine>& lines) {
  QString rows;
  for (const AttributedLine& line : lines) {
    rows += QStringLiteral("<p class=\"tsc-row\"><span class=\"tsc-t\">") + htmlEscaped(formatTimeCode(line.start)) +
            QStringLiteral("</span><span><b>") + htmlEscaped(line.speaker) + QStringLiteral(":</b> ") +
            htmlEscaped(line.text) + QStringLiteral("</span></p>");
  }
  return QStringLiteral("<details class=\"tsc\">\n  <summary class=\"tsc-bar\">Full transcript<span class=\"tsc-n\">") +
         QString::number(lines.size()) + QStringLiteral(" lines</span></summary>\n  ") + rows +
         QStringLiteral("\n</details>");
}

QString meetingHTML(const QString& title, const QString& summary, const std::optional<QDateTime>& date,
                    const QString& notes, const QList<AttributedLine>& lines, const QString& imagesFolder) {
  const QString pageTitle = title.isEmpty() ? QStringLiteral("Meeting") : title;
  QString subtitle = summary;
  if (date) {
    const QLocale locale;
    const QDateTime local = date->toLocalTime();
    const QString when = locale.toString(local.date(), QLocale::LongFormat) + u' ' +
                         locale.toString(local.time(), QLocale::ShortFormat);
    subtitle = summary.isEmpty() ? when : when + QStringLiteral(" · ") + summary;
  }
  const QString notesPart = notesHTML(notes, imagesFolder);
  QString html = QStringLiteral("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                                "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
  html += QStringLiteral("<title>") + htmlEscaped(pageTitle) + QStringLiteral("</title>\n<style>") +
          QString::fromLatin1(kStyleSheet) + QStringLiteral("</style></head>\n");
  html += QStringLiteral("<body>\n  <main>\n    <header class=\"head\">\n      ") + logoSVG(QStringLiteral("mark"), 26, 29);
  html += QStringLiteral("\n      <h1>") + htmlEscaped(pageTitle) + QStringLiteral("</h1>\n      ");
  if (!subtitle.isEmpty()) html += QStringLiteral("<p class=\"sub\">") + htmlEscaped(subtitle) + QStringLiteral("</p>");
  html += QStringLiteral("\n    </header>\n    ");
  if (!notesPart.isEmpty()) html += QStringLiteral("<section class=\"notes\">") + notesPart + QStringLiteral("</section>");
  html += QStringLiteral("\n    ") + (lines.isEmpty() ? QString() : transcriptHTML(lines));
  html += QStringLiteral("\n    <footer class=\"foot\">\n      ") + logoSVG(QStringLiteral("foot-mark"), 18, 20);
  html += QStringLiteral("\n      <p class=\"foot-name\">Tavlin</p>\n      "
                         "<p class=\"foot-by\">Recorded and transcribed on this computer.</p>");
  html += QStringLiteral("\n    </footer>\n  </main>\n</body></html>");
  return html;
}

void exportNoteAsHTML(QWidget* parent, const QString& title, const QString& summary,
                      const std::optional<QDateTime>& date, const QString& notes,
                      const QList<AttributedLine>& transcript, const QString& imagesFolder) {
  const QByteArray bytes = meetingHTML(title, summary, date, notes, transcript, imagesFolder).toUtf8();
  QFileDialog dialog(parent, QStringLiteral("Share meeting"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(QStringLiteral("Web page (*.html)"));
  dialog.setDefaultSuffix(QStringLiteral("html"));
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
  dialog.setDirectory(dialogStartFolder());
  dialog.selectFile(exportFileName(title) + QStringLiteral(".html"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString path = dialog.selectedFiles().constFirst();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Share meeting"),
                      QStringLiteral("Couldn't save the meeting file. Check free disk space, then try again."),
                      QMessageBox::Ok, parent);
    alert.setInformativeText(file.errorString());
    alert.exec();
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace brevio
