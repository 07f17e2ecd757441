#pragma once

namespace brevio {

// SIGTERM, SIGINT and SIGHUP end the application through its normal quit
// path instead of killing it mid-write. Call once, with the application
// object in place.
void quitOnTerminationSignals();

}  // namespace brevio
