#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <string>
#include <utility>

namespace brevio::test {

// The private temporary HOME every test process runs in.
QString testHome();

// A fresh empty folder below the test home, unique per call.
QString makeTempFolder(const QString& hint = QStringLiteral("dir"));

// Removes the folder and all below it by the bytes of their names, which
// QDir cannot do for a name that is no UTF-8 text.
void removeFolder(const QString& path);

// Writes `bytes` at `path`, making its folders; false when it could not.
bool putFile(const QString& path, const QByteArray& bytes);
// The bytes of the file at `path`; empty when it cannot be read.
QByteArray fileBytes(const QString& path);

// A moment of today, local time, that has already passed: `share` of the way
// from midnight to now. A note "from today" dated an hour back falls on
// yesterday in a run just after midnight.
QDateTime earlierToday(double share);

// Runs one test of this test program in a child process (DISABLED_ tests
// too), for faults that must not touch the test process itself. `environment`
// holds extra "NAME=value" entries.
struct ChildRun {
  bool passed = false;
  QString output;  // for the failure message
};
ChildRun runTestInChild(const QString& testName, const QStringList& environment = {});
// The same inside a private D-Bus session of its own (dbus-run-session), where
// the test may own any name; nothing is activated there. The child ends
// without running exit handlers (kSkipExitHandlers).
ChildRun runTestInPrivateSession(const QString& testName, const QStringList& environment = {});
inline constexpr char kSkipExitHandlers[] = "BREVIO_TEST_SKIP_EXIT_HANDLERS";
// Runs `testName` with runTestInPrivateSession and expects it to pass; the
// calling test fails where dbus-run-session is not installed. Call it last
// in the test.
void expectPassesInPrivateSession(const QString& testName);

// Writes a session bus configuration into `folder` for dbus-run-session's
// --config-file: a bus that activates nothing, so its keyring is only what a
// case starts, and listens in `folder`, which keeps a killed daemon's socket
// out of /tmp. Returns the file's path, empty when it could not be written.
QString writeBareSessionBusConfig(const QString& folder);

// Empty when every program is on the PATH; otherwise a sentence naming the
// missing ones and the Debian package each comes in. The set-up installs the
// peer programs the tests run, so a missing one fails its test: a skip would
// hide a missing install step on a fresh machine.
struct NeededProgram {
  const char* program;
  const char* package;
};
std::string missingPrograms(std::initializer_list<NeededProgram> programs);

// The processes named `name` (as the kernel names them, at most 15
// characters) that `parent` started, by their ids: its children, and the
// children of a process of another name between them (the reaper a
// contained child runs under).
QList<qint64> childProcessesNamed(qint64 parent, const QString& name);

// The ids of the processes this one started that still run (or await
// their reaping), from every thread of it.
QList<qint64> childrenOfThisProcess();

// Whether `ancestor` started `process`, itself or through processes between.
bool descendsFrom(qint64 process, qint64 ancestor);

// A failing disk, whoever runs the test: files of this process cannot grow
// past `bytes` (RLIMIT_FSIZE), and a write beyond fails with EFBIG instead of
// ending the process; a negative size lifts the limit. For child processes
// only (runTestInChild).
void limitFileSizeTo(long long bytes);

// Gives up root for good, as nobody (65534) with no supplementary groups;
// true at once where the process is not root. Makes no home: for a process
// that sets its own up afterwards (the test entry point).
bool dropToAnOrdinaryUser();

// Command-line flag that makes a test process run as an ordinary user from
// its start: the second registration of a folder's tests passes it.
inline constexpr char kRunAsOrdinaryUser[] = "--as-ordinary-user";

// Makes this process an ordinary user's (nobody's, where it runs as root),
// with a fresh home of that user's own and its XDG folders and temporary
// folder in it, as a desktop user's are: file modes then count. False when
// it could not. Irreversible: for child processes only (runTestInChild).
bool becomeAnOrdinaryUser();

}  // namespace brevio::test
