#pragma once

#include <QString>

#include <sys/types.h>

namespace brevio {

// Why this run ends. Every way to quit names itself before it asks the
// application to quit, so the log says who ended a run that stopped with
// status 0: a signal and the process that sent it, another copy's
// "terminate", the tray's or a window's Quit, the session manager.
namespace QuitCause {

// What a signal's information says of its sender.
struct SignalSender {
  int signal = 0;
  pid_t pid = 0;  // 0: the kernel, or a sender that gave none
  uid_t uid = 0;
};

// "SIGTERM from process 4242 (timeout 60 tavlin), user 1000"; `command` is
// the sender's command line as read at the time, empty when unknown.
QString signalText(const SignalSender& sender, const QString& command);
// "a terminate message from process 4242 (tavlin)"; pid 0 when unknown.
QString terminateText(qint64 pid, const QString& command);
// A process's command line with its arguments space-separated, or empty
// when it is gone or cannot be read.
QString commandLineOf(qint64 pid);

// Whether `pid` runs the app for another data folder (another home), so
// its "terminate" is not for this copy: each copy ends only the copies that
// keep the same notes. False when that cannot be told.
bool keepsAnotherDataFolder(qint64 pid);

// Notes the cause of the quit about to be asked for, and logs it.
void record(const QString& cause);
// The cause recorded last, or empty.
QString recorded();
void resetForTesting();

// Logs the quit when the event loop is asked to end, whatever asked it,
// and the session manager's requests. Call once, with the application in place.
void watchApplication();

}  // namespace QuitCause

}  // namespace brevio
