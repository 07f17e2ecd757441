#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

namespace brevio::e2e {

class World;

// Waits until `text` reads in `area` (the whole screen when none) at the same
// place twice in a row; where it reads.
std::optional<QRect> waitForText(World& world, const QString& text, std::optional<QRect> area,
                                 int timeoutMs = 20000);

// Clicks the middle of `text` once it reads in `area`, standing still.
bool clickText(World& world, const QString& text, QRect area, int timeoutMs = 20000);

// The library window: the only one of the application's windows that large.
std::optional<QRect> libraryWindow(World& world, qint64 pid);
// The library window's X id.
std::optional<QString> libraryWindowId(World& world, qint64 pid);
// Whether the library window is mapped now.
bool libraryWindowShows(World& world, qint64 pid);
// Opens the library from the tray menu; where its window shows.
std::optional<QRect> openLibraryFromTray(World& world, qint64 pid);
// Starts the app and, once its tray item shows, opens the library from it;
// where the library's window shows.
std::optional<QRect> startAppAndOpenLibrary(World& world);
// The list column along the library window's leading edge.
QRect librarySidebar(QRect window);
// The open note's card beside the list column.
QRect libraryDetail(QRect window);
// The settings card: 760 x 540 in the middle of the window, 40 pt from its
// edges at least.
QRect settingsCard(const QRect& window);
// Opens the settings from the tray; the settings card once it shows.
std::optional<QRect> openSettings(World& world, qint64 pid);

}  // namespace brevio::e2e
