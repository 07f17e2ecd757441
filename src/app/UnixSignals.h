#pragma once

#include <optional>

#include <sys/types.h>

namespace brevio {

// SIGTERM, SIGINT and SIGHUP end the application through its normal quit
// path instead of killing it mid-write, and the log names the signal and
// the process that sent it. Call once, with the application object in place.
void quitOnTerminationSignals();

// What the handler passes to the event loop: the signal and its sender
// (pid 0 when the signal names none).
struct SignalRecord {
  int signal = 0;
  pid_t pid = 0;
  uid_t uid = 0;
};

// What the handler does: one record into `fd`, leaving errno as it found it.
void writeSignalRecord(int fd, const SignalRecord& record);
// One record from `fd`; none when it held no whole record.
std::optional<SignalRecord> readSignalRecord(int fd);

}  // namespace brevio
