#include "platform/speech/parakeet/StoredZip.h"

#include "platform/speech/parakeet/ByteCursor.h"

#include <algorithm>
#include <unordered_set>

namespace brevio::parakeet {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndLength = 22;
constexpr size_t kEnd64LocatorLength = 20;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint32_t kFar = 0xffffffff;

// Tells `need` of [at, at + size) of the zip, cut at its end.
struct Look {
  std::span<const std::byte> zip;
  const BytesNeeded& need;
  void operator()(uint64_t at, uint64_t size) const {
    if (!need || at >= zip.size()) return;
    need(zip.subspan(static_cast<size_t>(at), static_cast<size_t>(std::min<uint64_t>(size, zip.size() - at))));
  }
};

struct Directory {
  uint64_t entries = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

[[noreturn]] void damagedZip(const std::string& detail) { refuseModelFile("its weights archive " + detail); }

uint16_t u16At(std::span<const std::byte> zip, size_t at) {
  ByteCursor cursor(zip, "the weights archive");
  cursor.seek(at);
  return cursor.u16();
}

uint32_t u32At(std::span<const std::byte> zip, size_t at) {
  ByteCursor cursor(zip, "the weights archive");
  cursor.seek(at);
  return cursor.u32();
}

// The end record lies in the last 64 KiB + 22 bytes (its comment is at most 64 KiB).
size_t findEndRecord(std::span<const std::byte> zip, const Look& look) {
  if (zip.size() < kEndLength) damagedZip("is cut short");
  const size_t lowest = zip.size() - kEndLength - std::min<size_t>(zip.size() - kEndLength, 0xffff);
  look(lowest, zip.size() - lowest);
  for (size_t at = zip.size() - kEndLength + 1; at-- > lowest;) {
    if (u32At(zip, at) != kEndSignature) continue;
    ByteCursor cursor(zip.subspan(at), "the weights archive's end record");
    cursor.seek(20);
    if (cursor.u16() == zip.size() - at - kEndLength) return at;  // its comment ends the zip
  }
  damagedZip("has no central directory (it is cut short or not a zip)");
}

Directory readDirectory(std::span<const std::byte> zip, const Look& look) {
  const size_t end = findEndRecord(zip, look);
  ByteCursor record(zip.subspan(end), "the weights archive's end record");
  record.seek(4);
  const uint16_t disk = record.u16(), directoryDisk = record.u16();
  record.u16();
  Directory directory{record.u16(), 0, 0};
  directory.size = record.u32();
  directory.offset = record.u32();
  if (disk != 0 || directoryDisk != 0) damagedZip("spans several disks");
  const bool zip64 = directory.entries == 0xffff || directory.size == kFar || directory.offset == kFar;
  if (zip64) {
    if (end >= kEnd64LocatorLength) look(end - kEnd64LocatorLength, kEnd64LocatorLength);
    if (end < kEnd64LocatorLength || u32At(zip, end - kEnd64LocatorLength) != kEnd64LocatorSignature)
      damagedZip("lacks its zip64 end record");
    ByteCursor locator(zip.subspan(end - kEnd64LocatorLength), "the weights archive's zip64 locator");
    locator.seek(8);
    const uint64_t at = locator.u64();
    if (at > end - kEnd64LocatorLength) damagedZip("has a zip64 end record outside the file");
    look(at, end - kEnd64LocatorLength - at);
    ByteCursor end64(zip.subspan(static_cast<size_t>(at), end - kEnd64LocatorLength - static_cast<size_t>(at)),
                     "the weights archive's zip64 end record");
    if (end64.u32() != kEnd64Signature) damagedZip("lacks its zip64 end record");
    end64.seek(24);
    end64.u64();
    directory.entries = end64.u64();
    directory.size = end64.u64();
    directory.offset = end64.u64();
  }
  if (directory.offset > zip.size() || directory.size > zip.size() - directory.offset)
    damagedZip("has a central directory outside the file");
  return directory;
}

// Values that did not fit in 32 bits follow, in this order, in the zip64 extra field.
void readZip64Extra(std::span<const std::byte> extra, uint64_t& size, uint64_t& compressed, uint64_t& offset) {
  ByteCursor fields(extra, "an entry's extra field in the weights archive");
  while (fields.remaining() >= 4) {
    const uint16_t id = fields.u16(), length = fields.u16();
    ByteCursor value(fields.take(length), "an entry's zip64 field in the weights archive");
    if (id != kZip64Extra) continue;
    if (size == kFar) size = value.u64();
    if (compressed == kFar) compressed = value.u64();
    if (offset == kFar) offset = value.u64();
    return;
  }
}

}  // namespace

StoredZip StoredZip::index(std::span<const std::byte> zip, const BytesNeeded& need) {
  const Look look{zip, need};
  const Directory directory = readDirectory(zip, look);
  // Each central record takes at least 46 bytes: more entries than fit is a lie.
  if (directory.entries > directory.size / 46) damagedZip("claims more entries than its directory holds");
  StoredZip result;
  result.m_zip = zip;
  std::unordered_set<std::string> seen;
  look(directory.offset, directory.size);
  ByteCursor central(zip.subspan(static_cast<size_t>(directory.offset), static_cast<size_t>(directory.size)),
                     "the weights archive's central directory");
  for (uint64_t i = 0; i < directory.entries; ++i) {
    if (central.u32() != kCentralSignature) damagedZip("has a damaged central directory");
    central.seek(central.position() + 4);
    const uint16_t flags = central.u16(), method = central.u16();
    central.seek(central.position() + 8);
    uint64_t compressed = central.u32(), size = central.u32();
    const uint16_t nameLength = central.u16(), extraLength = central.u16(), commentLength = central.u16();
    central.seek(central.position() + 8);
    uint64_t localOffset = central.u32();
    const std::string name(central.text(nameLength));
    readZip64Extra(central.take(extraLength), size, compressed, localOffset);
    central.take(commentLength);
    if (flags & 0x1) damagedZip("holds an encrypted entry " + name);
    if (method != 0 || compressed != size) damagedZip("holds a compressed entry " + name + ", and only stored ones are read");
    if (!seen.insert(name).second) damagedZip("holds " + name + " twice");

    if (localOffset > zip.size()) damagedZip("places " + name + " outside the file");
    constexpr uint64_t kLocalLength = 30;  // up to the name
    look(localOffset, kLocalLength);
    if (zip.size() - localOffset >= kLocalLength)
      look(localOffset, kLocalLength + u16At(zip, localOffset + 26) + u16At(zip, localOffset + 28));
    ByteCursor local(zip.subspan(static_cast<size_t>(localOffset)), "the weights archive's entry " + name);
    if (local.u32() != kLocalSignature) damagedZip("has a damaged entry " + name);
    local.seek(8);
    if (local.u16() != 0) damagedZip("holds a compressed entry " + name + ", and only stored ones are read");
    local.seek(26);
    const uint16_t localNameLength = local.u16(), localExtraLength = local.u16();
    if (local.text(localNameLength) != name) damagedZip("names an entry differently in two places");
    local.take(localExtraLength);
    const uint64_t dataOffset = localOffset + local.position();
    if (size > zip.size() - dataOffset) damagedZip("has an entry " + name + " that leaves the file");
    result.m_entries.push_back({name, dataOffset, size});
  }
  return result;
}

const ZipEntry* StoredZip::find(std::string_view name) const {
  const auto found = std::find_if(m_entries.begin(), m_entries.end(), [name](const ZipEntry& e) { return e.name == name; });
  return found == m_entries.end() ? nullptr : &*found;
}

std::span<const std::byte> StoredZip::bytes(const ZipEntry& entry) const {
  return m_zip.subspan(static_cast<size_t>(entry.offset), static_cast<size_t>(entry.size));
}

}  // namespace brevio::parakeet
