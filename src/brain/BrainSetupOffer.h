#pragma once

namespace brevio {

// Posted (no payload) by whoever wants the language-model set-up offered;
// the library shows its set-up sheet.
inline constexpr char kOfferBrainSetupNotification[] = "brevioOfferBrainSetup";

}  // namespace brevio
