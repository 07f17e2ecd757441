#include "settings/team/RecoveryKitPdf.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace brevio {

QStringList recoveryKitLines(const RecoveryKitInfo& kit, RecoveryKitVocabulary vocabulary) {
  const bool team = vocabulary == RecoveryKitVocabulary::team;
  const QString name = kit.teamName.isEmpty() ? (team ? QStringLiteral("this team") : QStringLiteral("your devices"))
                                              : kit.teamName;
  return {QStringLiteral("Tavlin · Recovery Kit"),
          (team ? QStringLiteral("Team: ") : QStringLiteral("Space: ")) + name,
          (team ? QStringLiteral("Team ID: ") : QStringLiteral("Space ID: ")) + kit.teamId,
          QStringLiteral("Created: ") + QLocale().toString(kit.created, QLocale::LongFormat),
          QStringLiteral("Recovery key"),
          kit.key,
          team ? QStringLiteral("Keep this sheet. It is the only way back into this team if every computer is gone.")
               : QStringLiteral("Keep this sheet. It is the only way back into your notes if every computer is gone.")};
}

bool writeRecoveryKitPdf(const RecoveryKitInfo& kit, RecoveryKitVocabulary vocabulary, const QString& path,
                         QString* error) {
  // Made owner-only and exclusively beside the target, then moved into
  // place: the key is never readable by others, nor left half-written.
  const QFileInfo target(path);
  const QString staging = target.absolutePath() + QStringLiteral("/.brevio-kit-") +
                          QString::number(QCoreApplication::applicationPid()) + QStringLiteral(".pdf");
  const int descriptor = ::open(QFile::encodeName(staging).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (descriptor < 0) {
    if (error) *error = QStringLiteral("could not create a file beside %1").arg(path);
    return false;
  }
  ::close(descriptor);
  {
    QPdfWriter writer(staging);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("Tavlin Recovery Kit"));
    QPainter painter(&writer);
    if (!painter.isActive()) {
      QFile::remove(staging);
      if (error) *error = QStringLiteral("could not write the PDF");
      return false;
    }
    double y = 72;
    const QStringList lines = recoveryKitLines(kit, vocabulary);
    for (qsizetype index = 0; index < lines.size(); ++index) {
      QFont font = painter.font();
      // The key stays on one line: a break inside it would read as two keys.
      font.setPointSizeF(index == 0 ? 20 : 11);
      font.setBold(index == 0 || index == 4);
      font.setFamily(index == 5 ? QStringLiteral("Monospace") : font.family());
      painter.setFont(font);
      painter.drawText(QRectF(72, y, 468, 80), index == 5 ? Qt::TextSingleLine : Qt::TextWordWrap, lines[index]);
      y += index == 0 ? 40 : 28;
    }
  }
  QFile::remove(path);
  if (!QFile::rename(staging, path)) {
    QFile::remove(staging);
    if (error) *error = QStringLiteral("could not move the PDF into place");
    return false;
  }
  return true;
}

bool saveRecoveryKitPdf(const RecoveryKitInfo& kit, RecoveryKitVocabulary vocabulary, QWidget* parent) {
  const QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                        QStringLiteral("/Tavlin Recovery Kit.pdf");
  const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save the Recovery Kit"), start,
                                                    QStringLiteral("PDF (*.pdf)"), nullptr,
                                                    QFileDialog::DontUseNativeDialog);
  if (path.isEmpty()) return false;
  return writeRecoveryKitPdf(kit, vocabulary, path.endsWith(QStringLiteral(".pdf")) ? path : path + QStringLiteral(".pdf"));
}

}  // namespace brevio
