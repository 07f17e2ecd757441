#pragma once

#include "e2e/TextOnScreen.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio::e2e {

class World;

// An X11 window as xdotool reports it: its id and its place on the screen.
struct ScreenWindow {
  QString id;
  QRect geometry;
};

// A person at the world's screen: finds windows, clicks, types and reads
// text on the screen, with synthetic input (XTest through xdotool).
class Desktop {
 public:
  explicit Desktop(World& world);

  // The wheel's turns are buttons 4 and 5 to X: one click scrolls one step.
  enum class Button { Left = 1, Middle = 2, Right = 3, WheelUp = 4, WheelDown = 5 };

  // Windows.
  std::optional<QRect> trayHostGeometry();
  std::optional<QRect> windowGeometry(const QString& id);
  // The mapped windows of process `pid` (by _NET_WM_PID), embedded ones too.
  QList<ScreenWindow> visibleWindows(qint64 pid);
  // The pictures a window offers as its icon (_NET_WM_ICON), one per size;
  // none when it sets no icon of its own.
  QList<QImage> windowIcons(const QString& id);
  // The tray item of process `pid` once the tray host shows it: embedded in
  // an XEmbed tray, or the picture a status notifier panel draws for it once
  // registered, after the panel's tray has come to rest around it.
  std::optional<QRect> waitForTrayIcon(qint64 pid, int timeoutMs = 20000);
  // The status notifier items of process `pid` the panel's watcher knows
  // ("<bus name>/<object path>"); none under an XEmbed tray.
  QStringList statusNotifierItemsOf(qint64 pid);

  // Input.
  bool moveTo(QPoint point);
  bool click(QPoint point, Button button = Button::Left);
  bool doubleClick(QPoint point);
  // A hand already on its way: moves there and presses the left button in
  // the same instant, leaving the app no time to see the pointer arrive
  // first; release() lets go.
  bool moveAndPress(QPoint point);
  bool release();
  bool clickInWindow(const QString& id, QPoint offset, Button button = Button::Left);
  bool typeText(const QString& text);
  // A key by its X keysym name ("Return", "Escape", "ctrl+a").
  bool key(const QString& keys);

  // Right-clicks the tray item of `pid` and waits for its menu. Returns the
  // menu's geometry.
  std::optional<QRect> openTrayMenu(qint64 pid, int timeoutMs = 10000);
  // Clicks the entry of the open menu of `pid` that reads `text` and waits
  // for the menu to close. Fails (with the text it could read) when no
  // entry reads so.
  bool chooseMenuEntry(qint64 pid, const QString& text, int timeoutMs = 10000);
  // Closes the open menu of `pid` without choosing (Escape, else a click
  // outside it).
  bool closeMenu(qint64 pid);
  // The tray menu's entry, start to end: open, choose.
  bool chooseTrayMenuEntry(qint64 pid, const QString& text);
  // The geometry of the popup menu of `pid` open now (the last one opened).
  std::optional<QRect> openMenu(qint64 pid);

  // Reading the screen.
  bool capture(const QString& pngPath, std::optional<QRect> area = std::nullopt);
  // How the recognizer reads: words anywhere (menus, scattered labels), one
  // block of lines (text that the first reading splits apart), or words
  // anywhere with the contrast raised (small grey labels on a grey surface).
  enum class Reading { SparseText, Block, FaintText };
  QList<ScreenWord> recognizeWords(std::optional<QRect> area = std::nullopt, Reading reading = Reading::SparseText);
  // The screen capture the latest reading was made from; empty before the first.
  QString latestReadingCapture() const;
  std::optional<QRect> findText(const QString& text, std::optional<QRect> area = std::nullopt);
  // Turns the mouse wheel over `area`, as a user scrolls a window, until
  // `text` shows well inside it (so what stands below it shows too).
  std::optional<QRect> scrollUntilText(const QString& text, const QRect& area);
  // Everything readable in `area`, row by row.
  QString readText(std::optional<QRect> area = std::nullopt);

  QRect screenRect() const;

  QByteArray xdotool(const QStringList& arguments, bool* ok = nullptr);

 private:
  bool trayIsStatusNotifierPanel() const;
  // The picture `capture` writes, or a null image (with the test failed).
  QImage captureImage(const QString& pngPath, std::optional<QRect> area);
  // The visible windows `xdotool search --onlyvisible` finds with `search`.
  QList<ScreenWindow> visibleWindowsFound(const QStringList& search);
  QList<ScreenWindow> visibleWindowsOfClass(const QString& pattern);
  // Where the panel's status tray stands on it (its icons).
  std::optional<QRect> statusTrayArea();
  // Where something is drawn in `area` that stands out from its background
  // (on the screen), if anything is.
  std::optional<QRect> pictureDrawnIn(const QRect& area);

  // What the recognizer read in the latest pictures it was given.
  struct RecognizedPicture {
    QRect area;
    Reading reading;
    QImage picture;
    QList<ScreenWord> words;
  };

  World& m_world;
  int m_captures = 0;
  QList<RecognizedPicture> m_recognized;
  mutable QRect m_screen;
};

}  // namespace brevio::e2e
