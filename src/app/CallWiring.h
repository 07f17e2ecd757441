#pragma once

namespace brevio {

class BrevioNotchController;

// Gives the meeting controller the running system's call detector and the
// call prompt window, and starts the detector.
void connectCallDetection(BrevioNotchController& controller);

}  // namespace brevio
