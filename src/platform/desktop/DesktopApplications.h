#pragma once

#include "platform/desktop/DesktopWindows.h"

#include <QFileInfo>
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
  QString executable;   // the file name of the program its Exec starts
};

// What a window tells of the program behind it.
struct WindowProgram {
  QString windowClass;  // WM_CLASS's class
  QString instance;     // WM_CLASS's instance
  QString executable;   // the file name of the process's program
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
// The desktop files of those folders, the first of a desktop id winning
// (one further up hides the same id further down, also when it is hidden).
QList<QFileInfo> applicationFiles();
// The file name of the program an Exec value starts: its first word that is
// no variable setting of `env`.
QString programOfExec(const QString& exec);
// The entry of one desktop file; none when it is no application, is hidden
// from menus or cannot be read.
std::optional<DesktopApplication> readEntry(const QString& path);
// Every shown application, the first entry of a desktop id winning.
QList<DesktopApplication> installed();
// The installed application a window class belongs to (letter case aside).
std::optional<DesktopApplication> forWindowClass(const QString& windowClass, const QList<DesktopApplication>& installed);

// Whether the window belongs to the application a list names (by its window
// class or its desktop id, as the lists store it): the window's class or
// instance names it, or names its desktop entry's id, StartupWMClass or
// program, or the window's process runs that program (letter case aside).
bool windowIsOf(const QString& listed, const WindowProgram& window, const QList<DesktopApplication>& installed);
// `installed()`, read again at most once a minute.
const QList<DesktopApplication>& installedCached();
// The file name of the program a process runs; empty when unknown.
QString executableOfProcess(qint64 pid);

// The applications behind the windows, once each, by name (case-insensitive,
// in the user's locale), leaving out `ownPid`'s windows and windows without
// a class.
QList<RunningApplication> running(const QList<DesktopWindow>& windows, const QList<DesktopApplication>& installed,
                                  qint64 ownPid);

}  // namespace DesktopApplications
}  // namespace brevio
