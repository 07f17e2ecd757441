#include "screen/ScreenFixture.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

namespace brevio::test {

ScreenFrame ScreenSessionFixture::addFrame(const QString& file, double elapsed, const QString& source,
                                           const QString& description, const QColor& color) {
  QDir().mkpath(folder());
  QImage picture(640, 400, QImage::Format_RGB32);
  picture.fill(color);
  QPainter painter(&picture);
  painter.fillRect(QRect(0, 300, 640, 100), color.darker(160));
  painter.setPen(Qt::white);
  painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 36));
  painter.drawText(QRect(0, 0, 640, 300), Qt::AlignCenter, description.isEmpty() ? file : description.left(18));
  painter.end();
  picture.save(folder() + u'/' + file, "PNG");
  ScreenFrame frame;
  frame.id = QStringLiteral("f%1-%2").arg(int(elapsed), 4, 10, QLatin1Char('0')).arg(int(elapsed * 10), 6, 10, QLatin1Char('0'));
  frame.elapsed = elapsed;
  frame.observedAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30), Qt::UTC).addSecs(qint64(elapsed));
  frame.source = source;
  frame.ocr = description;
  frame.description = description;
  frame.describedBy = QStringLiteral("ocr");
  frame.file = file;
  return frame;
}

QByteArray screenIndexJson(const QList<ScreenFrame>& frames) {
  QJsonArray array;
  for (const ScreenFrame& frame : frames) {
    array.append(QJsonObject{{"id", frame.id},
                             {"elapsed", frame.elapsed},
                             {"observedAt", frame.observedAt.toString(Qt::ISODate)},
                             {"source", frame.source},
                             {"ocr", frame.ocr},
                             {"description", frame.description},
                             {"describedBy", frame.describedBy},
                             {"file", frame.file}});
  }
  return QJsonDocument(array).toJson();
}

void ScreenSessionFixture::writeIndex(const QList<ScreenFrame>& frames) const {
  QDir().mkpath(folder());
  QFile index(folder() + QStringLiteral("/index.json"));
  index.open(QIODevice::WriteOnly | QIODevice::Truncate);
  index.write(screenIndexJson(frames));
}

ScreenSessionFixture makeScreenSession(const QString& session) {
  return {makeTempFolder(QStringLiteral("screens")), session};
}

QString screenShotPath(const QString& name) {
  static const QString folder = [] {
    const QString shared = QStringLiteral("/work/screens/panelwin");
    return QDir(shared).exists() ? shared : makeTempFolder(QStringLiteral("shots"));
  }();
  return folder + u'/' + name + QStringLiteral(".png");
}

}  // namespace brevio::test
