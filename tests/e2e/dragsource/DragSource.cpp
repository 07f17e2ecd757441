// A stand-in for the file manager in end-to-end tests: a small window that
// starts a real drag of the files named on its command line when pressed,
// so the drop reaches the app over the desktop's own drag protocol (XDND).
// With "--text <words>" it drags those words instead, as a text editor would.
// Prints "ready" once shown and "dropped <action>" when the drag ends.

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace {

class DragSource : public QLabel {
 public:
  using MakeData = std::function<QMimeData*()>;

  explicit DragSource(MakeData makeData) : QLabel(QStringLiteral("Drag me")), m_makeData(std::move(makeData)) {
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("background: #ffd60a; font-size: 16px;"));
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(m_makeData());
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    QTextStream(stdout) << "dropped " << int(action) << Qt::endl;
  }

 private:
  MakeData m_makeData;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList arguments = app.arguments().mid(1);
  DragSource::MakeData makeData;
  if (arguments.value(0) == QStringLiteral("--text")) {
    const QString text = arguments.mid(1).join(u' ');
    makeData = [text] {
      auto* data = new QMimeData;
      data->setText(text);
      return data;
    };
  } else {
    QList<QUrl> files;
    for (const QString& path : arguments) files << QUrl::fromLocalFile(path);
    makeData = [files] {
      auto* data = new QMimeData;
      data->setUrls(files);
      return data;
    };
  }
  DragSource source(makeData);
  source.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  source.setGeometry(20, 640, 160, 100);
  source.show();
  QTimer::singleShot(0, [] { QTextStream(stdout) << "ready" << Qt::endl; });
  return app.exec();
}
