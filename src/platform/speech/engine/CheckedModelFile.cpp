#include "platform/speech/engine/CheckedModelFile.h"

#include "platform/core/StreamDigest.h"

#include <QFile>

#include <openssl/sha.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace brevio::engine {

namespace {

using Cause = ModelFileAccessError::Cause;
using Digest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

// What a later read is checked by: small enough that a tensor's edges cost
// little beyond it, large enough that the digests kept stay a small part of
// the file (half a thousandth).
constexpr size_t kChunkFloor = size_t{64} << 10;
// What the check reads at once: a few chunks' worth, never the file.
constexpr size_t kCheckBlock = size_t{8} << 20;

struct ReadTesting {
  size_t step = 0;
  std::function<void(size_t)> beforeRead;
};

ReadTesting& readTesting() {
  static ReadTesting testing;
  return testing;
}

// Reads [from, to) of the file into `into`; 0, or the errno of the failure
// (-1: the file ended early).
int readRange(int descriptor, std::byte* into, size_t from, size_t to) {
  const ReadTesting& testing = readTesting();
  const size_t step = testing.step ? testing.step : kCheckBlock;
  size_t done = from;
  while (done < to) {
    if (testing.beforeRead) testing.beforeRead(done);
    const ssize_t got = ::pread(descriptor, into + (done - from), std::min(step, to - done), static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return -1;
    done += static_cast<size_t>(got);
  }
  return 0;
}

[[noreturn]] void refuseRead(int outcome, const QString& path) {
  if (outcome == -1) refuseModelFileAccess(Cause::cutShort, 0, path);
  refuseModelFileAccess(outcome == ENOMEM ? Cause::noMemory : Cause::unreadable, outcome, path);
}

Digest digestOf(const std::byte* bytes, size_t size) {
  Digest digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes), size, digest.data());
  return digest;
}

}  // namespace

struct CheckedModelFile::State {
  QString path;
  int descriptor = -1;
  size_t size = 0;
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t chunk = std::max(kChunkFloor, page);
  size_t pagesPerChunk = chunk / page;  // at most 16 with pages of 4 KiB or more
  std::byte* base = nullptr;
  size_t reserved = 0;
  std::vector<Digest> digests;  // by chunk; empty when no digest was given

  mutable std::mutex lock;
  mutable std::vector<uint16_t> present;  // by chunk, a bit a page
  mutable std::vector<std::byte> scratch;
  mutable size_t held = 0;
  mutable size_t most = 0;

  size_t chunkLength(size_t index) const { return std::min(chunk, size - index * chunk); }
  uint16_t wholeChunk(size_t index) const {
    const size_t pages = (chunkLength(index) + page - 1) / page;
    return static_cast<uint16_t>((uint32_t{1} << pages) - 1);
  }

  // Hashes the file as a stream, keeping each chunk's own digest; the
  // chunks' digests are taken on a thread beside the file's.
  void check(std::string_view sha256Hex) {
    digests.resize((size + chunk - 1) / chunk);
    std::vector<std::byte> block(std::min(kCheckBlock, (size + chunk - 1) / chunk * chunk));
    StreamDigest whole(StreamDigest::Algorithm::sha256);
    for (size_t from = 0; from < size; from += block.size()) {
      const size_t to = std::min(size, from + block.size());
      if (const int outcome = readRange(descriptor, block.data(), from, to)) refuseRead(outcome, path);
      const auto chunkDigests = [&] {
        for (size_t at = from; at < to; at += chunk)
          digests[at / chunk] = digestOf(block.data() + (at - from), std::min(chunk, to - at));
      };
      std::thread beside;
      try {
        beside = std::thread(chunkDigests);
      } catch (const std::system_error&) {
        chunkDigests();
      }
      whole.add(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(to - from));
      if (beside.joinable()) beside.join();
    }
    if (whole.result().toHex().toStdString() != sha256Hex) refuseModelFileAccess(Cause::changed, 0, path);
  }

  // Throws unless `bytes`, read for chunk `index`, are what the check saw.
  void verify(size_t index, const std::byte* bytes) const {
    if (!digests.empty() && digestOf(bytes, chunkLength(index)) != digests[index])
      refuseModelFileAccess(Cause::changed, 0, path);
  }

  void fill(size_t index) const {
    const uint16_t whole = wholeChunk(index);
    if (present[index] == whole) return;
    const size_t from = index * chunk, length = chunkLength(index);
    if (const int outcome = readRange(descriptor, scratch.data(), from, from + length)) refuseRead(outcome, path);
    verify(index, scratch.data());
    // Pages present already keep their bytes: a reader may be looking at them.
    for (size_t p = 0; p * page < length; ++p) {
      const auto bit = static_cast<uint16_t>(1u << p);
      if (present[index] & bit) continue;
      std::memcpy(base + from + p * page, scratch.data() + p * page, std::min(page, length - p * page));
      present[index] |= bit;
      held += page;
    }
    most = std::max(most, held);
  }
};

CheckedModelFile::CheckedModelFile(const QString& path, std::string_view sha256Hex) : m(std::make_unique<State>()) {
  m->path = path;
  m->descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (m->descriptor < 0) refuseModelFileAccess(Cause::unreadable, errno, path);
  struct stat info {};
  if (::fstat(m->descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno;
    ::close(m->descriptor);
    refuseModelFileAccess(Cause::unreadable, error, path);
  }
  m->size = static_cast<size_t>(info.st_size);
  try {
    if (!sha256Hex.empty()) m->check(sha256Hex);
    if (m->size == 0) return;
    m->reserved = (m->size + m->page - 1) / m->page * m->page;
    // Address space only: a page costs memory once a range needing it is read.
    void* reservation =
        ::mmap(nullptr, m->reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reservation == MAP_FAILED) refuseModelFileAccess(Cause::noMemory, errno, path);
    m->base = static_cast<std::byte*>(reservation);
    // Pages of the base size, so what is given back is given back at once.
    ::madvise(m->base, m->reserved, MADV_NOHUGEPAGE);
    m->present.assign((m->size + m->chunk - 1) / m->chunk, 0);
    m->scratch.resize(m->chunk);
  } catch (...) {
    ::close(m->descriptor);
    throw;
  }
}

CheckedModelFile::~CheckedModelFile() {
  if (m->base) ::munmap(m->base, m->reserved);
  ::close(m->descriptor);
}

std::span<const std::byte> CheckedModelFile::bytes() const { return {m->base, m->size}; }

void CheckedModelFile::need(std::span<const std::byte> range) const {
  if (range.empty()) return;
  const auto from = static_cast<size_t>(range.data() - m->base);
  const size_t to = from + range.size();
  if (range.data() < m->base || to > m->size) throw std::out_of_range("a range outside the model file was needed");
  std::lock_guard lock(m->lock);
  for (size_t index = from / m->chunk; index <= (to - 1) / m->chunk; ++index) m->fill(index);
}

void CheckedModelFile::copy(size_t offset, std::span<std::byte> into) const {
  if (into.empty()) return;
  if (offset > m->size || into.size() > m->size - offset) throw std::out_of_range("a range outside the model file was read");
  const size_t to = offset + into.size();
  const auto read = [&](std::byte* target, size_t from, size_t until) {
    if (const int outcome = readRange(m->descriptor, target, from, until)) refuseRead(outcome, m->path);
  };
  if (m->digests.empty()) {
    read(into.data(), offset, to);
    return;
  }
  // Whole chunks are read where they go and checked there, a few at a
  // time; a chunk the range covers in part is read and checked aside.
  std::vector<std::byte> edge;
  for (size_t at = offset; at < to;) {
    const size_t chunkFrom = at / m->chunk * m->chunk;
    if (chunkFrom < at || chunkFrom + m->chunkLength(at / m->chunk) > to) {
      edge.resize(m->chunk);
      const size_t index = at / m->chunk, until = std::min(to, chunkFrom + m->chunkLength(index));
      read(edge.data(), chunkFrom, chunkFrom + m->chunkLength(index));
      m->verify(index, edge.data());
      std::memcpy(into.data() + (at - offset), edge.data() + (at - chunkFrom), until - at);
      at = until;
      continue;
    }
    size_t until = at;
    while (until < to && until - at < kCheckBlock && until + m->chunkLength(until / m->chunk) <= to)
      until += m->chunkLength(until / m->chunk);
    std::byte* target = into.data() + (at - offset);
    read(target, at, until);
    for (size_t chunkAt = at; chunkAt < until; chunkAt += m->chunk) m->verify(chunkAt / m->chunk, target + (chunkAt - at));
    at = until;
  }
}

void CheckedModelFile::release(std::span<const std::byte> range) const {
  if (range.empty() || !m->base) return;
  const auto from = static_cast<size_t>(range.data() - m->base);
  const size_t to = std::min(m->size, from + range.size());
  const size_t first = (from + m->page - 1) / m->page;
  // The file's last page is whole to a range that reaches the file's end.
  const size_t last = to == m->size ? m->reserved / m->page : to / m->page;
  if (last <= first) return;
  std::lock_guard lock(m->lock);
  for (size_t p = first; p < last; ++p) {
    uint16_t& pages = m->present[p / m->pagesPerChunk];
    const auto bit = static_cast<uint16_t>(1u << (p % m->pagesPerChunk));
    if (!(pages & bit)) continue;
    pages &= static_cast<uint16_t>(~bit);
    m->held -= m->page;
  }
  ::madvise(m->base + first * m->page, (last - first) * m->page, MADV_DONTNEED);
}

void CheckedModelFile::releaseAll() const {
  if (!m->base) return;
  std::lock_guard lock(m->lock);
  ::madvise(m->base, m->reserved, MADV_DONTNEED);
  std::fill(m->present.begin(), m->present.end(), 0);
  m->held = 0;
}

size_t CheckedModelFile::heldBytes() const {
  std::lock_guard lock(m->lock);
  return m->held;
}

size_t CheckedModelFile::mostHeldBytes() const {
  std::lock_guard lock(m->lock);
  return m->most;
}

void CheckedModelFile::setReadStepsForTesting(size_t step, std::function<void(size_t offset)> beforeRead) {
  readTesting() = ReadTesting{step, std::move(beforeRead)};
}

}  // namespace brevio::engine
