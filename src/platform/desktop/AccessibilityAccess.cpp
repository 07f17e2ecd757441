#include "platform/desktop/AccessibilityAccess.h"

#include "platform/desktop/X11Access.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>

// After Qt: Xlib defines macros that collide with Qt's names.
#include <X11/Xlib.h>

namespace brevio {
namespace AccessibilityAccess {

bool accessibilityBusReachable() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
  const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         !reply.arguments().constFirst().toString().isEmpty();
}

bool syntheticInputAvailable() {
  Display* display = applicationX11Display();
  if (!display) return false;
  int opcode = 0;
  int event = 0;
  int error = 0;
  return XQueryExtension(display, "XTEST", &opcode, &event, &error);
}

bool trusted() { return syntheticInputAvailable() && accessibilityBusReachable(); }

}  // namespace AccessibilityAccess

namespace DesktopSettings {
namespace {

bool openPane(const QString& pane) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
  return !program.isEmpty() && QProcess::startDetached(program, {pane});
}

}  // namespace

bool openSoundSettings() { return openPane(QStringLiteral("sound")); }

bool openAccessibilitySettings() { return openPane(QStringLiteral("universal-access")); }

}  // namespace DesktopSettings
}  // namespace brevio
