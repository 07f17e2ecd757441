// A stand-in for the file manager in end-to-end tests: a small window that
// starts a real drag of the files named on its command line when pressed,
// so the drop reaches the app over the desktop's own drag protocol (XDND).
// With "--text <words>" it drags those words instead, as a text editor would.
// Prints "ready" once its window is on the screen, "pressed" when the press
// that starts the drag arrives, and "dropped <action>" when the drag ends, so
// a test moves the pointer only once each has happened.

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTextStream>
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
  // The first paint comes with the window's first expose: before it, a press
  // at the window's place on a busy desktop may still reach what is beneath.
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    if (m_shown) return;
    m_shown = true;
    QTextStream(stdout) << "ready" << Qt::endl;
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    QTextStream(stdout) << "pressed" << Qt::endl;
    auto* drag = new QDrag(this);
    drag->setMimeData(m_makeData());
    const Qt::DropAction action = drag->exec(Qt::CopyAction);
    QTextStream(stdout) << "dropped " << int(action) << Qt::endl;
  }

 private:
  MakeData m_makeData;
  bool m_shown = false;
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
  return app.exec();
}
