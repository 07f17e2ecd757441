#include "platform/desktop/LostDisplay.h"

#include <QByteArray>
#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <unistd.h>

// After Qt: Xlib's macros (None, KeyPress) would break Qt's headers.
#include <X11/Xlib.h>

namespace brevio {
namespace {

QtMessageHandler g_logged = nullptr;

[[noreturn]] void endForTheLostDisplay() {
  if (g_logged)
    g_logged(QtCriticalMsg, QMessageLogContext(),
             QStringLiteral("the X display went away; Tavlin ends now (whatever was saved stays saved)"));
  std::fflush(nullptr);
  ::_exit(1);
}

// The toolkit says the connection broke just before it calls exit(1).
void watchForTheBrokenConnection(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (g_logged) g_logged(type, context, message);
  if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"))) endForTheLostDisplay();
}

// Xlib's own connections (the shortcuts', the keyboard's) end here instead
// of in Xlib's exit(1).
int onFatalXlibError(Display*) { endForTheLostDisplay(); }

}  // namespace

void endAtOnceWhenTheDisplayGoesAway() {
  if (g_logged) return;
  g_logged = qInstallMessageHandler(watchForTheBrokenConnection);
  XSetIOErrorHandler(onFatalXlibError);
}

}  // namespace brevio
