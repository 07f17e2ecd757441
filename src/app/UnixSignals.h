#pragma once

namespace brevio {

// SIGTERM, SIGINT and SIGHUP end the application through its normal quit
// path instead of killing it mid-write. Call once, with the application
// object in place.
void quitOnTerminationSignals();

// What the handler does: one byte into `fd`, leaving errno as it found it.
void writeSignalByte(int fd);

}  // namespace brevio
