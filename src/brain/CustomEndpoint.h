#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace brevio {

// The user's own OpenAI-compatible server: a base address and a model name,
// stored as typed (trimmed of spaces and tabs) and normalised on every read.
inline constexpr char kCustomBrainBaseURLKey[] = "customBrainBaseURL";
inline constexpr char kCustomBrainModelKey[] = "customBrainModel";

void setCustomBrainBaseURL(const QString& text);
void setCustomBrainModel(const QString& text);
QString storedCustomBrainBaseURL();
// The stored model trimmed of spaces and tabs; empty when none is stored.
QString storedCustomBrainModel();

// Reduces what the user typed (a bare host and port, a base ending in "/v1",
// or the full chat-completions address) to one base address. A text without
// a scheme gets "https://", unless its host is loopback or on the local
// network, where model servers usually speak plain http.
std::optional<QUrl> normalizedCustomBaseURL(const QString& text);
std::optional<QUrl> customChatCompletionsURL(const QString& text);
std::optional<QUrl> customModelsURL(const QString& text);
bool isCustomEndpointConfigured();

}  // namespace brevio
