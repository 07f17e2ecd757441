#pragma once

#include "platform/desktop/DesktopWindows.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace brevio {

// The programs whose windows show what belongs to nobody but the user:
// password managers, the keyring's unlock prompt and secret stores,
// one-time-code apps, clipboard managers (their history holds whatever was
// copied, passwords too), messengers, and notification daemons (their
// bubbles carry one-time codes and messages). A program is known by its
// name, and by what its desktop entry says it is. This is the one list of them, for every part of the
// program that must leave such windows alone: screen context paints them
// over in every picture and never photographs one on its own, and
// dictation never pastes or types into the ones that keep secrets.
//
// A window is named by its WM_CLASS parts (instance and class) and, where
// known, its program's desktop-entry id; every name is compared lower-cased.
// The installed desktop entries are read again at most once a minute.
bool isPrivateProgram(const QString& instance, const QString& windowClass, const std::optional<QString>& appId);

// What a desktop entry tells of its program, for telling private ones.
struct ProgramEntry {
  QString desktopID;       // the file name without ".desktop"
  QString startupWMClass;  // its StartupWMClass, may be empty
  QString executable;      // the file name of the program its Exec starts
  bool isPrivate = false;  // entryIsPrivate() of its keys
};

// Whether the keys of a desktop entry (as readDesktopEntry() gives them) say
// its program keeps passwords or other secrets, makes one-time codes or
// keeps a clipboard history: the "Security" category, or one of those
// words as a whole keyword or generic name.
bool entryIsPrivate(const QMap<QString, QString>& keys);

// The entry of one desktop file; none when it cannot be read, is no
// application or is deleted (Hidden). Entries kept from menus still count.
std::optional<ProgramEntry> readProgramEntry(const QString& path);
// The entries of the applications folders, the first of a desktop id winning.
QList<ProgramEntry> installedProgramEntries();

// The entry a window belongs to: its desktop-entry id is the entry's, else
// its class or instance is the entry's StartupWMClass, else its desktop id,
// else the program its Exec starts (not an interpreter's), letter case aside.
std::optional<ProgramEntry> entryOfWindow(const QString& instance, const QString& windowClass,
                                          const std::optional<QString>& appId, const QList<ProgramEntry>& entries);

// isPrivateProgram() against the given entries.
bool isPrivateProgram(const QString& instance, const QString& windowClass, const std::optional<QString>& appId,
                      const QList<ProgramEntry>& entries);

// An override-redirect window is private unless it says it is a menu,
// tooltip or drop-down and belongs (WM_TRANSIENT_FOR, or its window group)
// to a managed window shown in `shown` that is not private: such windows
// are brief, and a frame loses little by them. Managed windows: false.
bool isPrivateUnmanagedWindow(const DesktopWindow& window, const QList<DesktopWindow>& shown);

// The private programs that keep secrets: password managers and the keyring
// (its manager, its unlock prompt, the secret stores).
bool keepsSecrets(const QString& instance, const QString& windowClass, const std::optional<QString>& appId);

}  // namespace brevio
