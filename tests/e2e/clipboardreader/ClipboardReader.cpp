// Prints the text on the clipboard of the display it runs on, as a person
// would paste it into another program; exits 1 when none came within ten
// seconds.

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 10000) {
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty()) {
      std::fputs(text.toUtf8().constData(), stdout);
      return 0;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    QThread::msleep(100);
  }
  return 1;
}
