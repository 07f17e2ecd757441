#pragma once

namespace brevio {

// Once the X server is gone the app cannot go on, and the toolkit and Xlib
// each end the process by exit(), which tears down what is static while the
// capture, the sound server's connection and the workers still run on their
// threads: the process aborted, crashed or hung in that exit. This ends it at
// once with status 1 instead, after the log has said why. Call once the
// application object and the log handler exist.
void endAtOnceWhenTheDisplayGoesAway();

}  // namespace brevio
