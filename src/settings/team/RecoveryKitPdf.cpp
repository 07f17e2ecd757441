#include "settings/team/RecoveryKitPdf.h"

#include "platform/core/Log.h"
#include "platform/desktop/DialogStartFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QUuid>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace brevio {

BREVIO_LOG_CATEGORY(lcRecoveryKit, "Team")

namespace {

// Smaller than any one-page PDF with text on it.
constexpr qint64 kSmallestPdf = 400;

// The page: title, the sentence, the rows, the key in a framed box it wraps
// in, and the closing warning, down one column inset 56 pt.
void paintKit(QPainter& painter, const QStringList& lines) {
  constexpr double kMargin = 56;
  constexpr double kWidth = 612 - 2 * kMargin;
  double y = kMargin;
  const auto text = [&](const QString& line, double points, bool bold, double above, bool mono = false) {
    QFont font = painter.font();
    font.setPointSizeF(points);
    font.setBold(bold);
    if (mono) {
      font.setFamily(QStringLiteral("Monospace"));
      font.setStyleHint(QFont::Monospace);
    }
    painter.setFont(font);
    y += above;
    const QRectF box(kMargin + (mono ? 12 : 0), y + (mono ? 12 : 0), kWidth - (mono ? 24 : 0), 400);
    // The key breaks anywhere inside its box; sentences between words.
    const int flags = (mono ? Qt::TextWrapAnywhere : Qt::TextWordWrap) | Qt::AlignLeft | Qt::AlignTop;
    const QRectF used = painter.boundingRect(box, flags, line);
    painter.drawText(box, flags, line);
    if (mono) {
      const QRectF frame(kMargin, y, kWidth, used.height() + 24);
      painter.setPen(QPen(QColor(0, 0, 0, 89), 0.75));
      painter.drawRect(frame);
      painter.setPen(Qt::black);
      y += frame.height();
    } else {
      y += used.height();
    }
  };
  painter.setPen(Qt::black);
  text(lines[0], 22, true, 0);
  text(lines[1], 12, false, 8);
  y += 22;
  painter.fillRect(QRectF(kMargin, y, kWidth, 0.5), QColor(0, 0, 0, 89));
  y += 22;
  for (int row = 2; row <= 4; ++row) text(lines[row], 12, false, row == 2 ? 0 : 8);
  text(lines[5], 10, true, 20);
  // At 12 pt a key of ten groups still fits one line, which reads (and
  // copies out of the PDF) as one key.
  text(lines[6], 12, false, 6, true);
  text(lines[7], 12, true, 26);
}

}  // namespace

QString recoveryKeyLines(const QString& key) {
  const QStringList groups = key.split(u'-', Qt::SkipEmptyParts);
  if (groups.size() < 5) return key;
  QStringList lines;
  for (qsizetype start = 0; start < groups.size(); start += 4) lines.append(groups.mid(start, 4).join(u'-'));
  return lines.join(QStringLiteral("-\n"));
}

QStringList recoveryKitLines(const RecoveryKitInfo& kit, RecoveryKitVocabulary vocabulary) {
  const bool team = vocabulary == RecoveryKitVocabulary::team;
  const QString name = kit.teamName.isEmpty() ? (team ? QStringLiteral("this team") : QStringLiteral("your devices"))
                                              : kit.teamName;
  return {QStringLiteral("Tavlin · Recovery Kit"),
          team ? QStringLiteral("Keep this sheet. It is the only way back into this team if every computer is gone.")
               : QStringLiteral("Keep this sheet. It is the only way back into your notes if every computer is gone."),
          (team ? QStringLiteral("Team: ") : QStringLiteral("Space: ")) + name,
          (team ? QStringLiteral("Team ID: ") : QStringLiteral("Space ID: ")) + kit.teamId,
          QStringLiteral("Created: ") + QLocale().toString(kit.created.date(), QLocale::LongFormat),
          QStringLiteral("Recovery key"),
          kit.key,
          QStringLiteral("Without any device or this Recovery Kit, these notes cannot be recovered.")};
}

bool isWholePdf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const qint64 size = file.size();
  if (size < kSmallestPdf) return false;
  const QByteArray head = file.read(5);
  if (!file.seek(size - std::min<qint64>(size, 1024))) return false;
  return head == "%PDF-" && file.readAll().contains("%%EOF");
}

bool writeRecoveryKitPdf(const RecoveryKitInfo& kit, RecoveryKitVocabulary vocabulary, const QString& path,
                         QString* error) {
  // Made owner-only and exclusively beside the target, then moved into
  // place: the key is never readable by others, nor left half-written.
  const QFileInfo target(path);
  const QString staging = target.absolutePath() + QStringLiteral("/.brevio-kit-") +
                          QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".pdf");
  const int descriptor = ::open(QFile::encodeName(staging).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    if (error) *error = QStringLiteral("could not create a file beside %1").arg(path);
    return false;
  }
  ::close(descriptor);
  const auto fail = [&](const QString& why) {
    QFile::remove(staging);
    if (error) *error = why;
    return false;
  };
  {
    QPdfWriter writer(staging);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("Tavlin Recovery Kit"));
    QPainter painter(&writer);
    if (!painter.isActive()) return fail(QStringLiteral("could not write the PDF"));
    paintKit(painter, recoveryKitLines(kit, vocabulary));
    if (!painter.end()) return fail(QStringLiteral("could not finish the PDF"));
  }
  // The writer reports no failed write: only the file itself tells that the
  // key is really on it.
  if (!isWholePdf(staging)) return fail(QStringLiteral("the PDF was not written whole"));
  // rename() replaces an older kit in one step: there is always one whole file.
  if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(path).constData()) != 0)
    return fail(QStringLiteral("could not move the PDF into place"));
  return true;
}

bool saveRecoveryKitPdf(const RecoveryKitInfo& kit, RecoveryKitVocabulary vocabulary, QWidget* parent) {
  const QString start = dialogStartFolder() + QStringLiteral("/Tavlin Recovery Kit.pdf");
  const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save the Recovery Kit"), start,
                                                    QStringLiteral("PDF (*.pdf)"), nullptr,
                                                    QFileDialog::DontUseNativeDialog);
  if (path.isEmpty()) return false;
  QString why;
  if (writeRecoveryKitPdf(kit, vocabulary, path.endsWith(QStringLiteral(".pdf")) ? path : path + QStringLiteral(".pdf"),
                          &why))
    return true;
  // The kit stays on screen: the key is not lost, and the person knows it
  // is not on disk yet.
  qCWarning(lcRecoveryKit).noquote() << "Recovery Kit not saved:" << why;
  QMessageBox::warning(parent, QStringLiteral("Recovery Kit not saved"),
                       QStringLiteral("Tavlin couldn't save the Recovery Kit there. Choose another folder, or copy the "
                                      "key and keep it somewhere safe."));
  return false;
}

}  // namespace brevio
