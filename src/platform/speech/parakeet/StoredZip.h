#pragma once

#include "platform/speech/parakeet/BytesNeeded.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevio::parakeet {

struct ZipEntry {
  std::string name;
  uint64_t offset = 0;  // of the entry's data, from the start of the zip
  uint64_t size = 0;
};

// The index of a zip whose entries are stored uncompressed, as PyTorch
// writes its checkpoints (zip64 fields included), over bytes it does not
// own. Every offset and size is checked against the zip's bytes; a
// compressed or encrypted entry, a duplicate name or a local header that
// disagrees with the central directory is refused (ModelFileError). `need`
// is told of each range before the index reads it: the directory and the
// entries' headers, never their data.
class StoredZip {
 public:
  static StoredZip index(std::span<const std::byte> zip, const BytesNeeded& need = {});

  const std::vector<ZipEntry>& entries() const { return m_entries; }
  const ZipEntry* find(std::string_view name) const;
  std::span<const std::byte> bytes(const ZipEntry& entry) const;

 private:
  std::span<const std::byte> m_zip;
  std::vector<ZipEntry> m_entries;
};

}  // namespace brevio::parakeet
