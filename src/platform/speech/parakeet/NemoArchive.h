#pragma once

#include "platform/speech/parakeet/BytesNeeded.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevio::parakeet {

// One regular file of the archive: its normalised name (no "./", no empty
// or "." parts) and where its bytes lie in the archive.
struct ArchiveMember {
  std::string name;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The index of an uncompressed tar (ustar, GNU long names, pax headers)
// over bytes it does not own. Members are never unpacked: a member's bytes
// are a range of the archive. Refuses (ModelFileError) bad checksums, a
// member whose name is absolute or climbs out with "..", links, devices
// and other special members, a size that leaves the archive, a duplicate
// name, and an archive without its end marker. `need` is told of each range
// before the index reads it: headers and the records they carry, never a
// member's bytes.
class NemoArchive {
 public:
  static NemoArchive index(std::span<const std::byte> archive, const BytesNeeded& need = {});

  const std::vector<ArchiveMember>& members() const { return m_members; }
  const ArchiveMember* find(std::string_view name) const;
  // The one member whose name ends with `suffix`; nullptr when none does,
  // a refusal when several do.
  const ArchiveMember* findBySuffix(std::string_view suffix) const;
  std::span<const std::byte> bytes(const ArchiveMember& member) const;

 private:
  std::span<const std::byte> m_archive;
  std::vector<ArchiveMember> m_members;
};

// The name as the archive's readers see it ("./a//b" is "a/b"); empty for
// the archive's own folder. Refuses absolute names and ".." parts.
std::string normalisedMemberName(std::string_view raw);

}  // namespace brevio::parakeet
