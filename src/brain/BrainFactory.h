#pragma once

#include "brain/BrainKind.h"
#include "brain/BrainProvider.h"
#include "brain/KeychainStore.h"

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>

namespace brevio {

// The base address of a cloud kind's API, from its user default
// ("anthropicBaseURL", "glmBaseURL", "kimiBaseURL", "openAIBaseURL",
// "xaiBaseURL") or the provider's published host.
QString cloudBaseURLKey(BrainKind kind);
QUrl cloudBaseURL(BrainKind kind);
// The base address with `path` ("/v1/messages") appended.
QUrl cloudEndpoint(BrainKind kind, const QString& path);

// A ready provider for the kind, with copilotSystemPrompt as its system text;
// nothing when the kind is not set up (no key, no usable custom endpoint).
// It waits on the keyring: never on the interface's thread.
std::shared_ptr<BrainProvider> makeBrainProvider(BrainKind kind);
// The same from the kind's stored credential as the keyring answered it
// (readAPIKey of brainKeyAccount); the relay keeps none here.
std::shared_ptr<BrainProvider> makeBrainProvider(BrainKind kind, const KeychainReadResult& stored);

// A provider, or why none could be built when the keyring is to blame.
struct BuiltBrain {
  std::shared_ptr<const BrainProvider> provider;
  // Set only when the kind's key exists but could not be read (locked,
  // refused, no answer); a key never stored leaves it empty.
  std::optional<KeychainReadFailure> keyFailure;
};
// makeBrainProvider for the interface's thread: the keyring is asked on its
// own strand (SecretStore::whenAnswered) and the provider is built here when
// it answered.
QCoro::Task<BuiltBrain> makeBrainProviderWhenAnswered(BrainKind kind);

// The current provider for the first-run chat: the relay's reply limit is
// lowered to 300 tokens; every other provider is returned as built.
std::shared_ptr<BrainProvider> onboardingChatProvider();

}  // namespace brevio
