#include "e2e/Desktop.h"

#include "e2e/ScreenGrab.h"
#include "e2e/StillScreen.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>

namespace brevio::e2e {

namespace {

constexpr int kUpscale = 3;  // recognition reads small menu text far better enlarged

// Whether `now` shows a window drawn over `beneath`, the same area before the
// window was mapped: a window not drawn yet shows what lay beneath it (the
// tray icon a menu opened at the pointer overlaps, the bare screen). A drawn
// one differs from it at least where its entries' words and its frame stand;
// its background may not, over a window of the same colours (the app's own
// windows use its menus' palette).
bool drawnOver(const QImage& beneath, const QImage& now) {
  if (beneath.size() != now.size() || now.isNull()) return false;
  constexpr int kPlainlyOther = 16;  // a dark menu on a black screen still differs by more
  // Far more than a caret or a pointer's trail beneath; far less than a
  // menu's words and frame.
  constexpr int kDrawnShareInverse = 40;
  qint64 changed = 0;
  for (int y = 0; y < now.height(); ++y)
    for (int x = 0; x < now.width(); ++x) {
      const QRgb a = beneath.pixel(x, y);
      const QRgb b = now.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) > kPlainlyOther || std::abs(qGreen(a) - qGreen(b)) > kPlainlyOther ||
          std::abs(qBlue(a) - qBlue(b)) > kPlainlyOther)
        ++changed;
    }
  return changed * kDrawnShareInverse > qint64(now.width()) * now.height();
}

std::optional<QRect> parseShellGeometry(const QByteArray& text) {
  int x = 0, y = 0, width = -1, height = -1;
  for (const QByteArray& line : text.split('\n')) {
    const qsizetype equals = line.indexOf('=');
    if (equals < 0) continue;
    const QByteArray name = line.left(equals);
    const int value = line.mid(equals + 1).trimmed().toInt();
    if (name == "X") x = value;
    else if (name == "Y") y = value;
    else if (name == "WIDTH") width = value;
    else if (name == "HEIGHT") height = value;
  }
  if (width < 0 || height < 0) return std::nullopt;
  return QRect(x, y, width, height);
}

// _NET_WM_ICON as numbers: each picture is its width, its height, then its
// pixels row by row, one ARGB number each.
QList<QImage> parseIcons(const QByteArray& text) {
  QList<quint32> numbers;
  const qsizetype equals = text.indexOf('=');
  if (equals < 0) return {};
  for (const QByteArray& part : text.mid(equals + 1).split(',')) {
    bool ok = false;
    const quint32 number = part.trimmed().toUInt(&ok);
    if (!ok) return {};
    numbers.append(number);
  }
  QList<QImage> icons;
  for (qsizetype at = 0; at + 2 <= numbers.size();) {
    const int width = int(numbers[at]), height = int(numbers[at + 1]);
    at += 2;
    if (width <= 0 || height <= 0 || at + qsizetype(width) * height > numbers.size()) return {};
    QImage icon(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) icon.setPixel(x, y, numbers[at++]);
    icons.append(icon);
  }
  return icons;
}

}  // namespace

Desktop::Desktop(World& world) : m_world(world) {}

QRect Desktop::screenRect() const {
  // Split into monitors, the display reports only the first one.
  if (!m_world.options().monitors.isEmpty()) return QRect(QPoint(0, 0), m_world.options().screen);
  if (m_screen.isEmpty()) {
    QByteArray output;
    if (m_world.run(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")}, &output, 10000) == 0) {
      const QList<QByteArray> parts = output.trimmed().split(' ');
      if (parts.size() == 2) m_screen = QRect(0, 0, parts[0].toInt(), parts[1].toInt());
    }
  }
  return m_screen.isEmpty() ? QRect(0, 0, 1280, 800) : m_screen;
}

QByteArray Desktop::xdotool(const QStringList& arguments, bool* ok) {
  QByteArray output;
  const int code = m_world.run(QStringLiteral("xdotool"), arguments, &output, 20000);
  if (ok) *ok = code == 0;
  return output;
}

std::optional<QRect> Desktop::windowGeometry(const QString& id) {
  bool ok = false;
  const QByteArray output = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}, &ok);
  if (!ok) return std::nullopt;
  return parseShellGeometry(output);
}

bool Desktop::trayIsStatusNotifierPanel() const {
  return m_world.options().trayHost == World::Options::TrayHost::StatusNotifier;
}

QList<ScreenWindow> Desktop::visibleWindowsFound(const QStringList& search) {
  QList<ScreenWindow> windows;
  bool ok = false;
  const QByteArray ids = xdotool(QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + search, &ok);
  if (!ok) return windows;
  for (const QByteArray& raw : ids.split('\n')) {
    const QString id = QString::fromLatin1(raw.trimmed());
    if (id.isEmpty()) continue;
    if (auto geometry = windowGeometry(id)) windows.append({id, *geometry});
  }
  return windows;
}

QList<ScreenWindow> Desktop::visibleWindowsOfClass(const QString& pattern) {
  return visibleWindowsFound({QStringLiteral("--class"), pattern});
}

std::optional<QRect> Desktop::trayHostGeometry() {
  const QList<ScreenWindow> hosts = visibleWindowsOfClass(
      trayIsStatusNotifierPanel() ? QStringLiteral("^xfce4-panel$") : QStringLiteral("^trayer$"));
  // The panel's own window spans its edge; what it holds lies inside it.
  std::optional<QRect> widest;
  for (const ScreenWindow& host : hosts)
    if (!widest || host.geometry.width() * host.geometry.height() > widest->width() * widest->height())
      widest = host.geometry;
  return widest;
}

QStringList Desktop::statusNotifierItemsOf(qint64 pid) {
  QStringList items;
  QByteArray output;
  m_world.run(QStringLiteral("dbus-send"),
              {QStringLiteral("--session"), QStringLiteral("--print-reply"),
               QStringLiteral("--dest=org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
               QStringLiteral("org.freedesktop.DBus.Properties.Get"), QStringLiteral("string:org.kde.StatusNotifierWatcher"),
               QStringLiteral("string:RegisteredStatusNotifierItems")},
              &output, 20000);
  static const QRegularExpression quoted(QStringLiteral("string \"([^\"]+)\""));
  for (auto match = quoted.globalMatch(QString::fromUtf8(output)); match.hasNext();) {
    // An item is the bus name of its program, then the object's path.
    const QString item = match.next().captured(1);
    const QString busName = item.section(QLatin1Char('/'), 0, 0);
    QByteArray owner;
    m_world.run(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"), QStringLiteral("string:") + busName},
                &owner, 20000);
    static const QRegularExpression processId(QStringLiteral("uint32 (\\d+)"));
    const QRegularExpressionMatch found = processId.match(QString::fromUtf8(owner));
    if (found.hasMatch() && found.captured(1).toLongLong() == pid) items.append(item);
  }
  return items;
}

std::optional<QRect> Desktop::statusTrayArea() {
  const std::optional<QRect> panel = trayHostGeometry();
  if (!panel) return std::nullopt;
  // The status tray runs in its own process, whose window the panel embeds.
  for (const ScreenWindow& window : visibleWindowsOfClass(QStringLiteral("^wrapper-2\\.0$")))
    if (panel->contains(window.geometry)) return window.geometry;
  return std::nullopt;
}

QList<ScreenWindow> Desktop::visibleWindows(qint64 pid) {
  return visibleWindowsFound({QStringLiteral("--pid"), QString::number(pid)});
}

QList<QImage> Desktop::windowIcons(const QString& id) {
  // xprop reads 250000 bytes unless told more: a 256-point icon alone is 262144.
  constexpr int kIconBytesRead = 16 * 1024 * 1024;
  QByteArray output;
  const int code = m_world.run(QStringLiteral("xprop"),
                               {QStringLiteral("-id"), id, QStringLiteral("-notype"), QStringLiteral("-len"),
                                QString::number(kIconBytesRead), QStringLiteral("-f"),
                                QStringLiteral("_NET_WM_ICON"), QStringLiteral("32c"), QStringLiteral("_NET_WM_ICON")},
                               &output, 20000);
  return code == 0 ? parseIcons(output) : QList<QImage>();
}

std::optional<QRect> Desktop::pictureDrawnIn(const QRect& area) {
  const QString path = m_world.root() + QStringLiteral("/tray-area.png");
  const QImage image = captureImage(path, area);
  if (image.isNull()) return std::nullopt;
  // What differs plainly from the panel's own colour at the corner.
  const int background = qGray(image.pixel(0, 0));
  int drawn = 0;
  QRect bounds;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (std::abs(qGray(image.pixel(x, y)) - background) > 96) {
        ++drawn;
        bounds |= QRect(x, y, 1, 1);
      }
  constexpr int kSmallestIconPixels = 24;  // a few rows of the smallest icon a panel draws
  if (drawn < kSmallestIconPixels) return std::nullopt;
  return bounds.translated(area.topLeft());
}

std::optional<QRect> Desktop::waitForTrayIcon(qint64 pid, int timeoutMs) {
  std::optional<QRect> icon;
  if (trayIsStatusNotifierPanel()) {
    // The panel draws the item itself, in its status tray, once the app has
    // registered it; the world holds no other item, so the picture the tray
    // shows is the app's.
    // The panel lays its tray out again as the item joins it, so the picture
    // counts once it stands where it stood a look before, the tray at rest:
    // a click aimed at where it was drawn first may land on the tray itself.
    std::optional<QRect> seen;
    waitUntil(
        [&] {
          if (statusNotifierItemsOf(pid).isEmpty()) return false;
          const std::optional<QRect> area = statusTrayArea();
          if (!area) return false;
          const std::optional<QRect> drawn = pictureDrawnIn(*area);
          const bool rests = drawn && seen && *drawn == *seen &&
                             waitUntilStill(m_world, QStringLiteral("the status tray with the item in it"), *area) &&
                             statusTrayArea() == area && pictureDrawnIn(*area) == drawn;
          seen = drawn;
          if (rests) icon = drawn;
          return rests;
        },
        timeoutMs);
    return icon;
  }
  waitUntil(
      [&] {
        const std::optional<QRect> host = trayHostGeometry();
        if (!host) return false;
        for (const ScreenWindow& window : visibleWindows(pid)) {
          if (host->contains(window.geometry) && window.geometry.width() > 0 && window.geometry.height() > 0) {
            icon = window.geometry;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return icon;
}

bool Desktop::moveTo(QPoint point) {
  bool ok = false;
  xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())}, &ok);
  return ok;
}

bool Desktop::click(QPoint point, Button button) {
  if (!moveTo(point)) return false;
  pause(150);  // the hover lands before the press, as with a hand on the mouse
  bool ok = false;
  xdotool({QStringLiteral("click"), QString::number(int(button))}, &ok);
  return ok;
}

bool Desktop::doubleClick(QPoint point) {
  if (!moveTo(point)) return false;
  pause(150);
  bool ok = false;
  // One xdotool call, so both presses fall inside the double-click interval.
  xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
           QStringLiteral("80"), QStringLiteral("1")},
          &ok);
  return ok;
}

bool Desktop::moveAndPress(QPoint point) {
  bool ok = false;
  xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
           QStringLiteral("mousedown"), QStringLiteral("1")},
          &ok);
  return ok;
}

bool Desktop::release() {
  bool ok = false;
  xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}, &ok);
  return ok;
}

bool Desktop::clickInWindow(const QString& id, QPoint offset, Button button) {
  const std::optional<QRect> geometry = windowGeometry(id);
  if (!geometry) return false;
  return click(geometry->topLeft() + offset, button);
}

bool Desktop::typeText(const QString& text) {
  bool ok = false;
  xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("--"), text}, &ok);
  return ok;
}

bool Desktop::key(const QString& keys) {
  bool ok = false;
  xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keys}, &ok);
  return ok;
}

std::optional<QRect> Desktop::openMenu(qint64 pid) {
  // A popup menu is an override-redirect window of the process; the tray
  // item is one too, but it sits inside the tray host, and a tooltip says
  // what it is.
  const std::optional<QRect> host = trayHostGeometry();
  std::optional<QRect> menu;
  QList<ScreenWindow> candidates = visibleWindows(pid);
  // A status notifier panel draws the tray menu in its own process.
  if (trayIsStatusNotifierPanel()) candidates += visibleWindowsOfClass(QStringLiteral("^wrapper-2\\.0$"));
  for (const ScreenWindow& window : candidates) {
    if (host && host->contains(window.geometry)) continue;
    QByteArray info;
    m_world.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window.id}, &info, 10000);
    if (!info.contains("Override Redirect State: yes")) continue;
    QByteArray type;
    m_world.run(QStringLiteral("xprop"), {QStringLiteral("-id"), window.id, QStringLiteral("_NET_WM_WINDOW_TYPE")}, &type,
                10000);
    if (!type.contains("TOOLTIP")) menu = window.geometry;
  }
  return menu;
}

std::optional<QRect> Desktop::openTrayMenu(qint64 pid, int timeoutMs) {
  const std::optional<QRect> icon = waitForTrayIcon(pid);
  if (!icon) {
    ADD_FAILURE() << "the tray item never appeared";
    return std::nullopt;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A menu's window is mapped before its entries are drawn, and until then
    // it looks still too: it counts as open once it covers what lay beneath.
    const QRect screen = screenRect();
    const QImage beneath = grabScreen(m_world.display(), screen);
    if (!click(icon->center(), Button::Right)) continue;
    std::optional<QRect> menu;
    const auto drawnMenu = [&] {
      if (!(menu = openMenu(pid))) return false;
      const QRect shown = menu->intersected(screen);
      return !shown.isEmpty() && drawnOver(beneath.copy(shown), grabScreen(m_world.display(), shown));
    };
    if (waitUntil(drawnMenu, timeoutMs / 3)) {
      waitUntilStill(m_world, QStringLiteral("the tray menu's entries"), *menu, 3000);
      return openMenu(pid);
    }
  }
  ADD_FAILURE() << "the tray menu did not open";
  return std::nullopt;
}

bool Desktop::chooseMenuEntry(qint64 pid, const QString& text, int timeoutMs) {
  QString seen;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::optional<QRect> menu = openMenu(pid);
    if (!menu) {
      ADD_FAILURE() << "no menu is open to choose \"" << text.toStdString() << "\" from";
      return false;
    }
    std::optional<QRect> entry;
    for (const Reading reading : {Reading::SparseText, Reading::Block}) {
      const QList<ScreenWord> words = recognizeWords(*menu, reading);
      seen = readRows(words);
      if ((entry = locateText(words, text))) break;
    }
    if (entry && click(entry->center()) && waitUntil([&] { return !openMenu(pid).has_value(); }, timeoutMs))
      return true;
    if (const std::optional<QRect> still = openMenu(pid))
      waitUntilStill(m_world, QStringLiteral("the menu, to read it again"), *still, 3000);
  }
  ADD_FAILURE() << "no menu entry reads \"" << text.toStdString() << "\"; the menu reads:\n" << seen.toStdString();
  return false;
}

bool Desktop::closeMenu(qint64 pid) {
  if (!openMenu(pid)) return true;
  key(QStringLiteral("Escape"));
  if (waitUntil([&] { return !openMenu(pid).has_value(); }, 3000)) return true;
  // A click outside a popup closes it too.
  click(screenRect().bottomLeft() + QPoint(10, -10));
  return waitUntil([&] { return !openMenu(pid).has_value(); }, 3000);
}

bool Desktop::chooseTrayMenuEntry(qint64 pid, const QString& text) {
  if (!openTrayMenu(pid)) return false;
  return chooseMenuEntry(pid, text);
}

bool Desktop::capture(const QString& pngPath, std::optional<QRect> area) {
  return !captureImage(pngPath, area).isNull();
}

QImage Desktop::captureImage(const QString& pngPath, std::optional<QRect> area) {
  const QRect screen = screenRect();
  const QRect wanted = (area ? *area : screen).intersected(screen);
  if (wanted.isEmpty()) return {};
  QFile::remove(pngPath);
  const QImage picture = grabScreen(m_world.display(), wanted);
  if (picture.isNull()) {
    ADD_FAILURE() << "the screen capture failed: display " << m_world.display().toStdString() << " gave no picture of "
                  << wanted.width() << "x" << wanted.height() << "+" << wanted.x() << "+" << wanted.y();
    return {};
  }
  if (!picture.save(pngPath, "PNG")) {
    ADD_FAILURE() << "the screen capture could not be written to " << pngPath.toStdString();
    return {};
  }
  return picture;
}

QList<ScreenWord> Desktop::recognizeWords(std::optional<QRect> area, Reading reading) {
  const QRect screen = screenRect();
  const QRect wanted = (area ? *area : screen).intersected(screen);
  const QString base = m_world.root() + QStringLiteral("/recognize-%1").arg(++m_captures);
  const QImage picture = captureImage(base + QStringLiteral(".png"), wanted);
  if (picture.isNull()) return {};
  // A wait reads the same unchanged screen again and again; the recognizer
  // would read it the same way each time.
  for (const RecognizedPicture& seen : m_recognized)
    if (seen.area == wanted && seen.reading == reading && seen.picture == picture) return seen.words;
  const double contrast = reading == Reading::FaintText ? 2.0 : 1.0;
  // Uncompressed: squeezing nine times the screen's pixels into a PNG cost
  // more than reading them. And a PGM states no resolution, so the
  // recognizer judges the text's size from its letters; Qt's PNG says 96 dpi,
  // which at three times the size misled it.
  if (!enlargedForReading(picture, kUpscale, contrast).save(base + QStringLiteral("-large.pgm"), "PGM")) {
    ADD_FAILURE() << "the enlarged capture could not be written under " << m_world.root().toStdString();
    return {};
  }
  QByteArray output;
  // One thread: on a busy machine its thread pool spins for minutes.
  const QString mode = reading == Reading::Block ? QStringLiteral("6") : QStringLiteral("11");
  const int code = m_world.run(QStringLiteral("env"),
                               {QStringLiteral("OMP_THREAD_LIMIT=1"), QStringLiteral("tesseract"),
                                base + QStringLiteral("-large.pgm"), base, QStringLiteral("--psm"), mode,
                                QStringLiteral("tsv")},
                               &output, kOutsideProgramStallMs);
  QFile::remove(base + QStringLiteral("-large.pgm"));
  if (code != 0) {
    ADD_FAILURE() << "text recognition failed: " << output.toStdString();
    return {};
  }
  QFile file(base + QStringLiteral(".tsv"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray tsv = file.readAll();
  QList<ScreenWord> words = parseRecognizedWords(tsv);
  for (ScreenWord& word : words)
    word.box = QRect(wanted.x() + word.box.x() / kUpscale, wanted.y() + word.box.y() / kUpscale,
                     word.box.width() / kUpscale, word.box.height() / kUpscale);
  m_recognized.prepend({wanted, reading, picture, words});
  constexpr qsizetype kPicturesKept = 4;  // a wait's few areas, a full screen's pixels each
  if (m_recognized.size() > kPicturesKept) m_recognized.removeLast();
  return words;
}

std::optional<QRect> Desktop::scrollUntilText(const QString& text, const QRect& area) {
  moveTo(area.center());
  for (int turn = 0; turn < 20; ++turn) {
    const std::optional<QRect> found = findText(text, area);
    if (found && found->bottom() < area.bottom() - 150) return found;
    xdotool({QStringLiteral("click"), QStringLiteral("5")});
    waitUntilStill(m_world, QStringLiteral("the scrolled area"), area, 2000);
  }
  return findText(text, area);
}

std::optional<QRect> Desktop::findText(const QString& text, std::optional<QRect> area) {
  for (const Reading reading : {Reading::SparseText, Reading::Block, Reading::FaintText})
    if (const auto box = locateText(recognizeWords(area, reading), text)) return box;
  return std::nullopt;
}

QString Desktop::latestReadingCapture() const {
  return m_captures == 0 ? QString() : m_world.root() + QStringLiteral("/recognize-%1.png").arg(m_captures);
}

QString Desktop::readText(std::optional<QRect> area) { return readRows(recognizeWords(area)); }

}  // namespace brevio::e2e
