#pragma once

#include "platform/speech/engine/MemoryRoom.h"

#include <QString>

#include <optional>

namespace brevio::engine {

// Beyond a model's file, what its first decodes take: activations, the
// matrix products' scratch and the audio they read.
inline constexpr long long kDecodeWorkingBytes = 512LL << 20;

// The most a load of a model held in a file of `fileBytes` takes at once:
// the file's bytes are held while the network is laid out from them, and
// its first decodes follow.
long long modelLoadBytes(long long fileBytes);

// Whether a model whose load takes `needed` bytes may load beside what this
// process holds: it may where the room covers it, or where nothing says how
// much room there is.
struct ModelAdmission {
  bool admitted = true;
  std::optional<long long> room;
  long long needed = 0;
};
ModelAdmission admitModel(long long needed, const MemoryReading& reading);

// The sentence a refused load gives: "<model> needs about N GB of free
// memory and only M GB is free", with `what` saying what goes on instead.
QString memoryShortSentence(const QString& model, const ModelAdmission& refused, const QString& what);

}  // namespace brevio::engine
