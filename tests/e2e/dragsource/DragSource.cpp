// A stand-in for the file manager in end-to-end tests: a small window that
// starts a real drag of the files named on its command line when pressed,
// so the drop reaches the app over the desktop's own drag protocol (XDND).
// Prints "ready" once shown and "dropped <action>" when the drag ends.

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

namespace {

class DragSource : public QLabel {
 public:
  explicit DragSource(QList<QUrl> files) : QLabel(QStringLiteral("Drag me")), m_files(std::move(files)) {
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("background: #ffd60a; font-size: 16px;"));
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    auto* mime = new QMimeData;
    mime->setUrls(m_files);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    QTextStream(stdout) << "dropped " << int(action) << Qt::endl;
  }

 private:
  QList<QUrl> m_files;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QList<QUrl> files;
  for (const QString& path : app.arguments().mid(1)) files << QUrl::fromLocalFile(path);
  DragSource source(files);
  source.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  source.setGeometry(20, 640, 160, 100);
  source.show();
  QTimer::singleShot(0, [] { QTextStream(stdout) << "ready" << Qt::endl; });
  return app.exec();
}
