#include "screen/ScreenTextRecognizer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

namespace brevio {

ScreenTextRecognizer::ScreenTextRecognizer(QString program) : m_program(std::move(program)) {}

ScreenTextRecognizer::Result ScreenTextRecognizer::recognize(const QImage& image, std::chrono::milliseconds deadline,
                                                             const std::atomic<bool>* cancel) const {
  Result result;
  if (image.isNull()) return result;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.convertToFormat(QImage::Format_Grayscale8).save(&buffer, "PNG")) return result;

  QProcess reader;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
  reader.setProcessEnvironment(environment);
  // Screens are drawn at about 96 dots per inch; without it Tesseract
  // guesses from the picture.
  reader.start(m_program, {QStringLiteral("stdin"), QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("eng"),
                           QStringLiteral("--dpi"), QStringLiteral("96")});
  if (!reader.waitForStarted(5000)) return result;
  reader.write(png);
  reader.closeWriteChannel();
  QElapsedTimer clock;
  clock.start();
  while (!reader.waitForFinished(100) && reader.state() != QProcess::NotRunning) {
    const bool cancelled = cancel && cancel->load();
    if (cancelled || clock.elapsed() >= deadline.count()) {
      reader.kill();
      reader.waitForFinished(2000);
      result.deadlinePassed = !cancelled;
      return result;
    }
  }
  if (reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) return result;
  result.text = tidyRecognizedText(QString::fromUtf8(reader.readAllStandardOutput()));
  return result;
}

QString tidyRecognizedText(const QString& raw) {
  QStringList lines;
  for (const QString& line : raw.split(u'\n')) {
    const QString trimmed = line.trimmed();
    if (!trimmed.isEmpty()) lines << trimmed;
  }
  return lines.join(u'\n');
}

}  // namespace brevio
