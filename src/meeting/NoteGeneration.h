#pragma once

#include "brain/BrainError.h"
#include "brain/BrainKind.h"
#include "brain/KeychainStore.h"

#include <QString>

#include <optional>

namespace brevio {

// Why a note was saved without a summary. Callers key on `errorClass`
// ("no_key", "key_unreadable", "write_failed", "429", "5xx", "offline", …).
struct NoteFailure {
  QString message;  // the sentence shown to the user
  bool retryable = false;
  QString errorClass;
  bool opensSettings = false;
  std::optional<RecipientChange> changedRecipient;
};

// The provider step's result: the parsed reply, or a failure and empty texts.
struct NoteGeneration {
  QString title;
  QString summary;
  QString notes;
  bool unparsed = false;
  std::optional<NoteFailure> failure;
};

// The failure when no provider could be built for `kind`: the key cannot be
// read (by how it failed), else no model is set up.
NoteFailure missingProviderFailure(const std::optional<KeychainReadFailure>& keyFailure);
// The failure of a provider error, from its classifiers.
NoteFailure providerFailure(const BrainError& error);

}  // namespace brevio
