#include "meeting/NoteGeneration.h"

namespace brevio {

NoteFailure missingProviderFailure(const std::optional<KeychainReadFailure>& keyFailure) {
  NoteFailure failure;
  failure.retryable = false;
  failure.opensSettings = true;
  if (!keyFailure) {
    failure.errorClass = QStringLiteral("no_key");
    failure.message = QStringLiteral("No model is set up. Pick a model in Settings.");
    return failure;
  }
  failure.errorClass = QStringLiteral("key_unreadable");
  switch (keyFailure->kind) {
    case KeychainReadFailure::Kind::Denied:
      // A refusal can be mended by entering the key again; a keyring that is
      // locked or missing cannot.
      failure.message = keyFailure->cause == SecretStatus::Denied
                            ? QStringLiteral("The keyring refused Tavlin access to its own stored key. Re-enter the "
                                             "key once in Settings to store it again.")
                            : keyringFailureMessage(keyFailure->cause);
      break;
    case KeychainReadFailure::Kind::Malformed:
      failure.message = QStringLiteral("The stored key is unreadable and has to be entered again.");
      break;
    case KeychainReadFailure::Kind::Other:
    case KeychainReadFailure::Kind::Cancelled:
    case KeychainReadFailure::Kind::Missing:
      failure.message = keyringFailureMessage(keyFailure->cause);
      break;
  }
  return failure;
}

NoteFailure providerFailure(const BrainError& error) {
  NoteFailure failure;
  failure.message = brainFailureMessage(error);
  failure.retryable = isRetryableBrainError(error);
  failure.errorClass = brainErrorClass(error);
  failure.opensSettings = brainErrorOpensSettings(error);
  failure.changedRecipient = error.recipientChange;
  return failure;
}

}  // namespace brevio
