#pragma once

#include "brain/BrainKind.h"
#include "brain/BrainProvider.h"

#include <QUrl>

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
// Main thread only: it reads the keyring.
std::shared_ptr<BrainProvider> makeBrainProvider(BrainKind kind);

// The current provider for the first-run chat: the relay's reply limit is
// lowered to 300 tokens; every other provider is returned as built.
std::shared_ptr<BrainProvider> onboardingChatProvider();

}  // namespace brevio
