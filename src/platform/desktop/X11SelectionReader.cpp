#include "platform/desktop/X11SelectionReader.h"

#include <QSet>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <optional>

namespace brevio {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Targets that describe the selection or act on it, never hold its content.
bool isMetaTarget(const QString& name) {
  static const QSet<QString> meta{QStringLiteral("TARGETS"),         QStringLiteral("MULTIPLE"),
                                  QStringLiteral("TIMESTAMP"),       QStringLiteral("SAVE_TARGETS"),
                                  QStringLiteral("DELETE"),          QStringLiteral("INSERT_SELECTION"),
                                  QStringLiteral("INSERT_PROPERTY"), QStringLiteral("ATOM_PAIR"),
                                  QStringLiteral("PIXMAP"),          QStringLiteral("BITMAP"),
                                  QStringLiteral("DRAWABLE"),        QStringLiteral("COLORMAP"),
                                  QStringLiteral("CLIENT_WINDOW"),   QStringLiteral("LENGTH")};
  return meta.contains(name);
}

// The MIME name a target is offered under again; none for a target whose
// content another offered name already covers or that names no content.
std::optional<QString> mimeNameOf(const QString& target) {
  if (target == QLatin1String("UTF8_STRING")) return QStringLiteral("text/plain");
  if (target.contains(u'/')) return target;
  return std::nullopt;  // STRING, TEXT, COMPOUND_TEXT and private names
}

class SelectionRead {
 public:
  SelectionRead(Display* display, ClipboardMode mode, SteadyClock::time_point end)
      : m_display(display), m_end(end) {
    m_selection = mode == ClipboardMode::primary ? XA_PRIMARY : XInternAtom(display, "CLIPBOARD", False);
    m_property = XInternAtom(display, "BREVIO_SELECTION", False);
    m_incremental = XInternAtom(display, "INCR", False);
    m_targets = XInternAtom(display, "TARGETS", False);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    m_window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                             CopyFromParent, CWEventMask, &attributes);
  }
  ~SelectionRead() { XDestroyWindow(m_display, m_window); }
  SelectionRead(const SelectionRead&) = delete;
  SelectionRead& operator=(const SelectionRead&) = delete;

  ClipboardSnapshot read() {
    ClipboardSnapshot snapshot;
    if (XGetSelectionOwner(m_display, m_selection) == None) return snapshot;
    const std::optional<Property> targets = convert(m_targets);
    if (!targets || targets->format != 32) return snapshot;
    QSet<QString> taken;
    for (const Atom target : targets->atoms) {
      char* raw = XGetAtomName(m_display, target);
      if (!raw) continue;
      const QString name = QString::fromLatin1(raw);
      XFree(raw);
      if (isMetaTarget(name)) continue;
      const std::optional<QString> mime = mimeNameOf(name);
      if (!mime || taken.contains(*mime)) continue;
      if (SteadyClock::now() >= m_end) break;
      const std::optional<Property> content = convert(target);
      if (!content) continue;
      taken.insert(*mime);
      snapshot.formats.append({*mime, content->bytes});
    }
    return snapshot;
  }

 private:
  struct Property {
    int format = 8;
    QByteArray bytes;
    QList<Atom> atoms;  // for format 32
  };

  bool waitFor(XEvent& event, const std::function<bool(const XEvent&)>& matches) {
    for (;;) {
      while (XPending(m_display) > 0) {
        XNextEvent(m_display, &event);
        if (matches(event)) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_end - SteadyClock::now());
      if (left.count() <= 0) return false;
      pollfd descriptor{ConnectionNumber(m_display), POLLIN, 0};
      if (poll(&descriptor, 1, int(left.count())) < 0 && errno != EINTR) return false;
    }
  }

  std::optional<Property> convert(Atom target) {
    XDeleteProperty(m_display, m_window, m_property);
    XConvertSelection(m_display, m_selection, target, m_property, m_window, CurrentTime);
    XFlush(m_display);
    XEvent event;
    const Window window = m_window;
    if (!waitFor(event, [window](const XEvent& e) { return e.type == SelectionNotify && e.xselection.requestor == window; }))
      return std::nullopt;
    if (event.xselection.property == None) return std::nullopt;
    Atom type = None;
    std::optional<Property> first = takeProperty(&type);
    if (!first || type != m_incremental) return first;
    return takeIncrementally();
  }

  // Reads and deletes the property (deleting it is what asks an incremental
  // owner for its next piece).
  std::optional<Property> takeProperty(Atom* type) {
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, m_window, m_property, 0, LONG_MAX / 4, True, AnyPropertyType, type, &format,
                           &count, &after, &data) != Success)
      return std::nullopt;
    Property property;
    property.format = format;
    if (format == 32) {
      // Xlib hands 32-bit items as longs.
      const long* items = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; i < count; ++i) property.atoms.append(Atom(items[i]));
    } else if (data) {
      property.bytes = QByteArray(reinterpret_cast<const char*>(data), qsizetype(count * (format / 8)));
    }
    if (data) XFree(data);
    return property;
  }

  std::optional<Property> takeIncrementally() {
    Property whole;
    const Window window = m_window;
    const Atom name = m_property;
    for (;;) {
      XEvent event;
      if (!waitFor(event, [window, name](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == name &&
                   e.xproperty.state == PropertyNewValue;
          }))
        return std::nullopt;
      Atom type = None;
      const std::optional<Property> piece = takeProperty(&type);
      if (!piece) return std::nullopt;
      if (piece->bytes.isEmpty()) return whole;
      whole.format = piece->format;
      whole.bytes += piece->bytes;
    }
  }

  Display* m_display;
  SteadyClock::time_point m_end;
  Atom m_selection = None;
  Atom m_property = None;
  Atom m_incremental = None;
  Atom m_targets = None;
  Window m_window = None;
};

}  // namespace

ClipboardSnapshot readX11Selection(ClipboardMode mode, std::chrono::milliseconds deadline) {
  const SteadyClock::time_point end = SteadyClock::now() + deadline;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return {};
  ClipboardSnapshot snapshot;
  {
    SelectionRead read(display, mode, end);
    snapshot = read.read();
  }
  XCloseDisplay(display);
  return snapshot;
}

}  // namespace brevio
