// A program the user dictates into in end-to-end tests: one focused text
// field, exposed on the accessibility bus ("--off-the-bus": kept off it, as
// a program without accessibility). "--password" makes it a password
// field; "--terminal" makes the window a terminal's (its class "xterm").
// With "--clipboard <text>" it first puts that text on the clipboard, with
// "--selection <text>" it selects that text (the primary selection), and
// "--class <name>" names its window's class (a password manager's, say).
// It prints "ready", then "text: <field>" whenever the field changes,
// "clipboard: <text>" whenever the clipboard changes and "selection: <text>"
// whenever the primary selection does.

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  const QStringList arguments = [&] {
    QStringList list;
    for (int i = 1; i < argc; ++i) list << QString::fromLocal8Bit(argv[i]);
    return list;
  }();
  if (arguments.contains(QStringLiteral("--off-the-bus"))) {
    // An accessibility bus address that leads nowhere overrides every other
    // way to find the bus: the window registers nothing on it.
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/at-spi-bus");
  } else {
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  }
  const bool terminal = arguments.contains(QStringLiteral("--terminal"));
  if (terminal) QCoreApplication::setApplicationName(QStringLiteral("xterm"));
  if (const qsizetype classAt = arguments.indexOf(QStringLiteral("--class")); classAt >= 0)
    QCoreApplication::setApplicationName(arguments.value(classAt + 1));
  QApplication app(argc, argv);
  QTextStream out(stdout);

  QWidget window;
  window.setWindowTitle(terminal ? QStringLiteral("Terminal") : QStringLiteral("Notes"));
  auto* layout = new QVBoxLayout(&window);
  QWidget* field = nullptr;
  if (terminal) {
    auto* screen = new QPlainTextEdit;
    QObject::connect(screen, &QPlainTextEdit::textChanged, [&out, screen] {
      out << "text: " << screen->toPlainText() << Qt::endl;
    });
    field = screen;
  } else {
    auto* line = new QLineEdit;
    if (arguments.contains(QStringLiteral("--password"))) line->setEchoMode(QLineEdit::Password);
    QObject::connect(line, &QLineEdit::textChanged, [&out](const QString& text) { out << "text: " << text << Qt::endl; });
    field = line;
  }
  field->setStyleSheet(QStringLiteral("font-size: 18px;"));
  layout->addWidget(field);
  window.resize(520, 140);
  window.move(200, 200);
  window.show();
  window.activateWindow();
  field->setFocus();

  const qsizetype clipboardAt = arguments.indexOf(QStringLiteral("--clipboard"));
  if (clipboardAt >= 0) QApplication::clipboard()->setText(arguments.value(clipboardAt + 1));
  QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, [&out] {
    // The owner may be another program: ask a moment later, from the event loop.
    QTimer::singleShot(50, [&out] { out << "clipboard: " << QApplication::clipboard()->text() << Qt::endl; });
  });
  QObject::connect(QApplication::clipboard(), &QClipboard::selectionChanged, [&out] {
    QTimer::singleShot(50, [&out] { out << "selection: " << QApplication::clipboard()->text(QClipboard::Selection) << Qt::endl; });
  });
  const qsizetype selectionAt = arguments.indexOf(QStringLiteral("--selection"));
  if (selectionAt >= 0) QApplication::clipboard()->setText(arguments.value(selectionAt + 1), QClipboard::Selection);
  QTimer::singleShot(200, [&out] { out << "ready" << Qt::endl; });
  return app.exec();
}
