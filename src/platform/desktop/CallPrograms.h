#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// A program whose microphone capture counts as a call: a meeting
// application, or a web browser (a meeting held in a tab).
struct CallProgram {
  QString name;             // shown when no desktop entry gives one
  QStringList desktopIds;   // its desktop-entry ids, the usual one first
  QStringList executables;  // file names of its programs and helpers
  bool browser = false;
};

// Every known program: the meeting applications first, then the browsers.
const QList<CallProgram>& callPrograms();

// The desktop-entry ids of the meeting applications, and of the browsers
// (the screen context asks the latter too). Compared exactly.
const QSet<QString>& meetingAppIds();
const QSet<QString>& browserAppIds();

// The program an executable file name or a desktop-entry id belongs to.
// Meeting applications win over browsers where both would match.
const CallProgram* callProgramForExecutable(const QString& executable);
const CallProgram* callProgramForDesktopId(const QString& desktopId);

// The Name of an installed desktop entry (in the user's and the system's
// application folders); nothing when it is not installed or has no name.
std::optional<QString> desktopEntryName(const QString& desktopId);

}  // namespace brevio
