#pragma once

#include "brain/KeychainStore.h"

#include <QString>

#include <array>
#include <optional>

namespace brevio {

// The eight kinds of language model the user can choose, in display order.
enum class BrainKind { BrevioCloud, Kimi, Glm, Anthropic, OpenAI, Xai, Local, Custom };

inline constexpr std::array<BrainKind, 8> kAllBrainKinds{BrainKind::BrevioCloud, BrainKind::Kimi,   BrainKind::Glm,
                                                         BrainKind::Anthropic,   BrainKind::OpenAI, BrainKind::Xai,
                                                         BrainKind::Local,       BrainKind::Custom};

inline constexpr char kBrainProviderKey[] = "brainProvider";
// Posted (no payload) after the chosen kind changed.
inline constexpr char kBrainChangedNotification[] = "brevioBrainChanged";

// The stored identifier ("brevioCloud", "kimi", …).
QString brainKindRawValue(BrainKind kind);
// Exactly the eight identifiers, compared with letter case.
std::optional<BrainKind> brainKindFromRawValue(const QString& text);
// The key-store account holding the kind's credential. "ollama-model" held
// the local model's name in earlier versions; the name now lives with the
// settings (LocalModel.h) and the item is only read to move it there.
QString brainKeyAccount(BrainKind kind);
bool isOwnKeyCloudKind(BrainKind kind);  // kimi, glm, anthropic, openai, xai
// The name the user knows the kind by ("OpenAI (ChatGPT)", "Local (Ollama)"…).
QString brainKindTitle(BrainKind kind);

// The kind in use now; the relay when nothing usable is stored. The relay
// builds no provider while its address is unset, so a fresh install has no
// model until the user picks one.
BrainKind resolveCurrentBrainKind();
// Stores the kind as the chosen one; true when the stored choice changed.
// Callers that get true record "provider_changed" and post brevioBrainChanged.
bool selectBrainKind(BrainKind kind);
// Why a stored cloud key cannot be read right now (a locked keyring), or
// nothing when it reads or is simply absent.
std::optional<KeychainReadFailure> storedKeyReadFailure(BrainKind kind);
// The kind has what it needs to be used.
bool isBrainKindConfigured(BrainKind kind);
// The same, judged from what the keyring answered for the kind's account
// (readAPIKey), so the interface decides without asking it again. The local
// kind is judged from the settings alone.
bool isBrainKindConfigured(BrainKind kind, const KeychainReadResult& storedKey);

}  // namespace brevio
