// A stand-in for another program's window in end-to-end tests: a plain
// window at a given place showing large black text on white, so what the
// screen shows is known. Its window class is the usual "-name" argument
// ("-name keepassxc" poses as a password manager).
// With --record it also records from the microphone through a `parecord`
// child, as a call program does while a call runs; with --slide it shows
// in larger type without the window manager's frame and without taking the
// focus, as a presentation beside the window in use; with --unmanaged no
// window manager handles it (override-redirect), as a pop-up that says
// nothing of what it is or whose it is. Prints "ready" and its window's id
// once shown.
//   e2e_text_window -name NAME [--record] [--slide] [--unmanaged] X Y WIDTH HEIGHT LINE...

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QTextStream>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QStringList arguments = app.arguments().mid(1);
  // Qt reads "-name" itself; where it leaves it in the list, skip it here.
  const qsizetype name = arguments.indexOf(QStringLiteral("-name"));
  if (name >= 0) arguments.remove(name, std::min<qsizetype>(2, arguments.size() - name));
  QProcess recorder;
  if (arguments.removeAll(QStringLiteral("--record")) > 0)
    recorder.start(QStringLiteral("parecord"), {QStringLiteral("--raw"), QStringLiteral("/dev/null")});
  const bool slide = arguments.removeAll(QStringLiteral("--slide")) > 0;
  const bool unmanaged = arguments.removeAll(QStringLiteral("--unmanaged")) > 0;
  if (arguments.size() < 5) {
    QTextStream(stderr)
        << "usage: e2e_text_window [-name NAME] [--record] [--slide] [--unmanaged] X Y WIDTH HEIGHT LINE...\n";
    return 2;
  }
  QLabel window(arguments.mid(4).join(u'\n'));
  window.setWindowTitle(QStringLiteral("Notes"));
  window.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  window.setMargin(24);
  window.setStyleSheet(QStringLiteral("background: white; color: black; font-family: 'DejaVu Sans'; font-size: %1px;")
                           .arg(slide ? 48 : 30));
  if (slide) {
    // Shown beside the window in use without taking its focus.
    window.setWindowFlags(window.windowFlags() | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
  }
  if (unmanaged) {
    window.setWindowFlags(window.windowFlags() | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint |
                          Qt::WindowDoesNotAcceptFocus);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
  }
  window.setGeometry(arguments[0].toInt(), arguments[1].toInt(), arguments[2].toInt(), arguments[3].toInt());
  window.show();
  // "ready" and the window's id, for a test that talks to the window itself.
  QTimer::singleShot(300, [&window] { QTextStream(stdout) << "ready " << window.winId() << Qt::endl; });
  return app.exec();
}
