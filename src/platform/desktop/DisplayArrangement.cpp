#include "platform/desktop/DisplayArrangement.h"

#include "platform/desktop/X11Access.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace brevio {

DisplayArrangement::DisplayArrangement(QObject* parent) : QObject(parent) {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
    watchScreen(screen);
    Q_EMIT changed();
  });
  connect(app, &QGuiApplication::screenRemoved, this, &DisplayArrangement::changed);
  connect(app, &QGuiApplication::primaryScreenChanged, this, &DisplayArrangement::changed);
  for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
  // The current workspace is a property of the root window. Qt listens to
  // the root's property changes already; the mask is only ever widened, as
  // it is the one Qt's own connection holds.
  if (Display* display = applicationX11Display()) {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, root, &attributes) && !(attributes.your_event_mask & PropertyChangeMask))
      XSelectInput(display, root, attributes.your_event_mask | PropertyChangeMask);
    m_currentDesktopAtom = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
    app->installNativeEventFilter(this);
  }
}

DisplayArrangement::~DisplayArrangement() {
  if (m_currentDesktopAtom && QCoreApplication::instance())
    QCoreApplication::instance()->removeNativeEventFilter(this);
}

void DisplayArrangement::watchScreen(QScreen* screen) {
  connect(screen, &QScreen::geometryChanged, this, &DisplayArrangement::changed);
}

bool DisplayArrangement::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
  const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
  if (property->atom == m_currentDesktopAtom) Q_EMIT changed();
  return false;
}

}  // namespace brevio
