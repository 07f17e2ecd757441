#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace brevio {

// The local model's name ("llama3.2", "qwen2.5:7b"): no secret, so it lives
// with the other settings and is there whether or not a keyring answers.
inline constexpr char kOllamaModelKey[] = "ollamaModel";

// The stored name, trimmed; nothing when none (or only spaces) is stored.
std::optional<QString> storedLocalModel();
// Stores the name trimmed of spaces; an empty name removes it.
void storeLocalModel(const QString& name);

// Earlier versions kept the name in the keyring (item "ollama-model"). Reads
// that item once it can be read, moves its name into the settings (a name
// already there wins) and deletes the item. While the keyring is locked,
// silent or absent, it is tried again at the next launch. The keyring is
// asked off the interface's thread.
QCoro::Task<void> moveLocalModelOutOfKeyring();

}  // namespace brevio
