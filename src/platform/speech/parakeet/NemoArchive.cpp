#include "platform/speech/parakeet/NemoArchive.h"

#include "platform/speech/parakeet/DamagedModelFile.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_set>

namespace brevio::parakeet {

namespace {

constexpr size_t kBlock = 512;

// Field offsets of a ustar header block.
constexpr size_t kName = 0, kNameLength = 100;
constexpr size_t kSize = 124, kSizeLength = 12;
constexpr size_t kChecksum = 148, kChecksumLength = 8;
constexpr size_t kType = 156;
constexpr size_t kMagic = 257;
constexpr size_t kPrefix = 345, kPrefixLength = 155;

using Block = std::span<const std::byte, kBlock>;

std::string_view field(Block block, size_t offset, size_t length) {
  const auto* begin = reinterpret_cast<const char*>(block.data()) + offset;
  return {begin, static_cast<size_t>(std::find(begin, begin + length, '\0') - begin)};
}

bool isZero(Block block) {
  return std::all_of(block.begin(), block.end(), [](std::byte b) { return b == std::byte{0}; });
}

// An octal number padded with spaces or NULs, or GNU's base-256 form.
uint64_t numberField(Block block, size_t offset, size_t length, const char* what) {
  if (std::to_integer<uint8_t>(block[offset]) & 0x80) {
    uint64_t value = 0;
    for (size_t i = 1; i < length; ++i) {
      if (value >> 55) refuseModelFile(std::string("a tar header's ") + what + " is too large");
      value = (value << 8) | std::to_integer<uint64_t>(block[offset + i]);
    }
    if (std::to_integer<uint8_t>(block[offset]) != 0x80) refuseModelFile(std::string("a tar header's ") + what + " is too large");
    return value;
  }
  std::string_view text(reinterpret_cast<const char*>(block.data()) + offset, length);
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) refuseModelFile(std::string("a tar header has no ") + what);
  text.remove_prefix(first);
  text = text.substr(0, text.find_first_of(std::string_view(" \0", 2)));
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 8);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    refuseModelFile(std::string("a tar header's ") + what + " is not a number");
  return value;
}

void checkChecksum(Block block) {
  const uint64_t stored = numberField(block, kChecksum, kChecksumLength, "checksum");
  uint64_t sum = 0;
  for (size_t i = 0; i < kBlock; ++i)
    sum += (i >= kChecksum && i < kChecksum + kChecksumLength) ? uint64_t{' '} : std::to_integer<uint64_t>(block[i]);
  if (sum != stored) refuseModelFile("a tar header's checksum does not match");
}

std::string headerName(Block block) {
  const std::string_view name = field(block, kName, kNameLength);
  const bool ustar = field(block, kMagic, 6) == "ustar";  // GNU's magic has no NUL there
  const std::string_view prefix = ustar ? field(block, kPrefix, kPrefixLength) : std::string_view{};
  return prefix.empty() ? std::string(name) : std::string(prefix) + '/' + std::string(name);
}

// What a pax extended header says about the next member.
struct PaxOverrides {
  std::optional<std::string> path;
  std::optional<uint64_t> size;
};

PaxOverrides readPax(std::string_view records) {
  PaxOverrides overrides;
  while (!records.empty()) {
    // "<length> <key>=<value>\n", the length counting the whole record.
    const size_t space = records.find(' ');
    uint64_t length = 0;
    const auto [end, error] = std::from_chars(records.data(), records.data() + std::min(space, records.size()), length);
    if (space == std::string_view::npos || error != std::errc() || end != records.data() + space || length <= space + 1 ||
        length > records.size() || records[length - 1] != '\n')
      refuseModelFile("a tar extended header is malformed");
    const std::string_view record = records.substr(space + 1, length - space - 2);
    const size_t equals = record.find('=');
    if (equals == std::string_view::npos) refuseModelFile("a tar extended header is malformed");
    const std::string_view key = record.substr(0, equals), value = record.substr(equals + 1);
    if (key == "path") overrides.path = std::string(value);
    if (key == "size") {
      uint64_t size = 0;
      const auto [sizeEnd, sizeError] = std::from_chars(value.data(), value.data() + value.size(), size);
      if (value.empty() || sizeError != std::errc() || sizeEnd != value.data() + value.size())
        refuseModelFile("a tar extended header's size is not a number");
      overrides.size = size;
    }
    if (key == "linkpath") refuseModelFile("the archive holds a link");
    records.remove_prefix(length);
  }
  return overrides;
}

uint64_t paddedToBlocks(uint64_t size) { return size + (kBlock - size % kBlock) % kBlock; }

}  // namespace

std::string normalisedMemberName(std::string_view raw) {
  if (raw.starts_with('/')) refuseModelFile("an archive member has the absolute name " + std::string(raw));
  std::string name;
  while (!raw.empty()) {
    const size_t slash = raw.find('/');
    const std::string_view part = raw.substr(0, slash);
    raw = slash == std::string_view::npos ? std::string_view{} : raw.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") refuseModelFile("an archive member's name leaves the archive's folder");
    if (!name.empty()) name += '/';
    name += part;
  }
  return name;
}

NemoArchive NemoArchive::index(std::span<const std::byte> archive, const BytesNeeded& need) {
  const auto look = [&](uint64_t at, uint64_t size) {
    if (need) need(archive.subspan(static_cast<size_t>(at), static_cast<size_t>(size)));
  };
  look(0, std::min<uint64_t>(archive.size(), 2));
  if (archive.size() >= 2 && archive[0] == std::byte{0x1f} && archive[1] == std::byte{0x8b})
    refuseModelFile("it is a compressed archive, and only an uncompressed one is read");
  NemoArchive result;
  result.m_archive = archive;
  std::unordered_set<std::string> seen;
  std::optional<std::string> longName;
  PaxOverrides pax;
  uint64_t position = 0;
  while (true) {
    if (archive.size() - position < kBlock) refuseModelFile("the archive is cut short");
    look(position, kBlock);
    const Block block = archive.subspan(position).first<kBlock>();
    if (isZero(block)) break;  // the end marker; what follows is padding
    checkChecksum(block);
    const char type = static_cast<char>(block[kType]);
    uint64_t size = numberField(block, kSize, kSizeLength, "size");
    if (pax.size && (type == '0' || type == '\0' || type == '7')) size = *pax.size;
    const uint64_t dataStart = position + kBlock;
    if (size > archive.size() - dataStart) refuseModelFile("an archive member's size leaves the file");
    const std::string_view data(reinterpret_cast<const char*>(archive.data()) + dataStart, size);
    position = dataStart + std::min<uint64_t>(paddedToBlocks(size), archive.size() - dataStart);
    switch (type) {
      case 'x':
        look(dataStart, size);
        pax = readPax(data);
        continue;
      case 'g':
        continue;  // global pax records name nothing we need
      case 'L':
        look(dataStart, size);
        longName = std::string(data.substr(0, data.find('\0')));
        continue;
      case '0':
      case '\0':
      case '7':
      case '5':
        break;
      case '1':
      case '2':
      case 'K':
        refuseModelFile("the archive holds a link");
      case '3':
      case '4':
      case '6':
        refuseModelFile("the archive holds a device or pipe");
      default:
        refuseModelFile(std::string("the archive holds a member of unknown type '") + type + "'");
    }
    const std::string name = normalisedMemberName(pax.path ? *pax.path : longName ? *longName : headerName(block));
    pax = {};
    longName.reset();
    if (type == '5' || name.empty()) continue;
    if (!seen.insert(name).second) refuseModelFile("the archive holds " + name + " twice");
    result.m_members.push_back({name, dataStart, size});
  }
  return result;
}

const ArchiveMember* NemoArchive::find(std::string_view name) const {
  const auto found =
      std::find_if(m_members.begin(), m_members.end(), [name](const ArchiveMember& m) { return m.name == name; });
  return found == m_members.end() ? nullptr : &*found;
}

const ArchiveMember* NemoArchive::findBySuffix(std::string_view suffix) const {
  const ArchiveMember* match = nullptr;
  for (const ArchiveMember& member : m_members) {
    if (!member.name.ends_with(suffix)) continue;
    if (match) refuseModelFile("the archive holds more than one file ending in " + std::string(suffix));
    match = &member;
  }
  return match;
}

std::span<const std::byte> NemoArchive::bytes(const ArchiveMember& member) const {
  return m_archive.subspan(static_cast<size_t>(member.offset), static_cast<size_t>(member.size));
}

}  // namespace brevio::parakeet
