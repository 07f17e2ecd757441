#pragma once

#include "platform/desktop/DesktopWindows.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// An application the desktop offers to start: one desktop entry of an
// "applications" folder. The program's windows carry `windowClass`, which is
// how the dictation key's block and auto-send lists name applications.
struct DesktopApplication {
  QString desktopID;    // the entry's file name without ".desktop"
  QString name;         // its Name
  QString iconName;     // its Icon: a theme name or an absolute path
  QString windowClass;  // StartupWMClass, else the desktop id
  QString path;         // the entry file
};

// A running application with a window, named for a list of applications.
struct RunningApplication {
  QString name;
  QString windowClass;
  QString iconName;  // empty when no desktop entry tells it
};

namespace DesktopApplications {

// The "applications" folders of XDG_DATA_HOME and XDG_DATA_DIRS, most
// important first.
QStringList applicationFolders();
// The entry of one desktop file; none when it is no application, is hidden
// from menus or cannot be read.
std::optional<DesktopApplication> readEntry(const QString& path);
// Every shown application, the first entry of a desktop id winning.
QList<DesktopApplication> installed();
// The installed application a window class belongs to (letter case aside).
std::optional<DesktopApplication> forWindowClass(const QString& windowClass, const QList<DesktopApplication>& installed);

// The applications behind the windows, once each, by name (case-insensitive,
// in the user's locale), leaving out `ownPid`'s windows and windows without
// a class.
QList<RunningApplication> running(const QList<DesktopWindow>& windows, const QList<DesktopApplication>& installed,
                                  qint64 ownPid);

}  // namespace DesktopApplications
}  // namespace brevio
