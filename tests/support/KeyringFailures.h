#pragma once

#include "platform/core/SecretStore.h"

namespace brevio::test {

// The keyring's failures a user can act on, each with words only its own
// sentence holds.
struct KeyringFailure {
  SecretStatus met;
  const char* words;
};

inline constexpr KeyringFailure kKeyringFailures[] = {
    {SecretStatus::NoBackend, "No keyring is running on this computer"},
    {SecretStatus::Locked, "Your keyring is locked. Unlock it"},
    {SecretStatus::Denied, "Your keyring refused Tavlin access"},
    {SecretStatus::TimedOut, "Your keyring didn't answer"},
};

}  // namespace brevio::test
