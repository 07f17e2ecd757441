#include "platform/speech/engine/MappedFile.h"

#include "platform/speech/engine/LargePages.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <thread>
#include <vector>

namespace brevio::engine {

namespace {

using Cause = ModelFileAccessError::Cause;

[[noreturn]] void fail(Cause cause, int error, const QString& path) {
  QString sentence;
  switch (cause) {
    case Cause::unreadable:
      sentence = QStringLiteral("The speech model file %1 cannot be read. Check that it exists and is readable.");
      break;
    case Cause::noMemory:
      sentence = QStringLiteral("There is not enough free memory to load the speech model file %1. Close other "
                                "programs, then try again.");
      break;
    case Cause::cutShort:
      sentence = QStringLiteral("The speech model file %1 was cut short while it was read.");
      break;
  }
  throw ModelFileAccessError(cause, error, sentence.arg(path).toStdString());
}

// Reads sizes below the 2 GB that one read() moves on Linux.
constexpr size_t kReadStep = size_t{64} << 20;

// Reads [from, to) of the file; 0, or the errno of the failure (-1: the file
// ended early).
int readSlice(int descriptor, std::byte* into, size_t from, size_t to) {
  size_t done = from;
  while (done < to) {
    const ssize_t got = ::pread(descriptor, into + done, std::min(kReadStep, to - done), static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return -1;
    done += static_cast<size_t>(got);
  }
  return 0;
}

// One thread alone copies about 2 GB/s, most of it spent faulting in the
// fresh pages: slices of a big file are read side by side.
void readWhole(int descriptor, std::byte* into, size_t size, const QString& path) {
  constexpr size_t kSliceFloor = size_t{32} << 20;
  const size_t slices = std::clamp<size_t>(size / kSliceFloor, 1, std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8));
  const size_t step = (size + slices - 1) / slices;
  std::vector<int> outcomes(slices, 0);
  std::vector<std::thread> readers;
  for (size_t slice = 1; slice < slices; ++slice)
    readers.emplace_back([&, slice] {
      outcomes[slice] = readSlice(descriptor, into, slice * step, std::min(size, (slice + 1) * step));
    });
  outcomes[0] = readSlice(descriptor, into, 0, std::min(size, step));
  for (std::thread& reader : readers) reader.join();
  for (const int outcome : outcomes) {
    if (outcome == -1) fail(Cause::cutShort, 0, path);
    if (outcome != 0) fail(outcome == ENOMEM ? Cause::noMemory : Cause::unreadable, outcome, path);
  }
}

}  // namespace

MappedFile::MappedFile(const QString& path, Hold hold) : m_hold(hold) {
  const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) fail(Cause::unreadable, errno, path);
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno;
    ::close(descriptor);
    fail(Cause::unreadable, error, path);
  }
  m_size = static_cast<size_t>(info.st_size);
  if (m_size == 0) {
    ::close(descriptor);
    return;
  }
  if (hold == Hold::mapped) {
    void* mapped = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    const int error = errno;
    ::close(descriptor);  // the mapping keeps the file
    if (mapped == MAP_FAILED) fail(error == EACCES || error == ENODEV ? Cause::unreadable : Cause::noMemory, error, path);
    m_data = static_cast<const std::byte*>(mapped);
    return;
  }
  std::byte* copy = nullptr;
  try {
    copy = static_cast<std::byte*>(allocateLargePages(m_size));
  } catch (const std::bad_alloc&) {
    ::close(descriptor);
    fail(Cause::noMemory, ENOMEM, path);
  }
  try {
    readWhole(descriptor, copy, m_size, path);
  } catch (...) {
    freeLargePages(copy, m_size);
    ::close(descriptor);
    throw;
  }
  ::close(descriptor);
  m_data = copy;
}

MappedFile::~MappedFile() {
  if (!m_data) return;
  if (m_hold == Hold::mapped) {
    ::munmap(const_cast<std::byte*>(m_data), m_size);
  } else {
    freeLargePages(const_cast<std::byte*>(m_data), m_size);
  }
}

namespace {

// Drops the whole pages between two addresses.
void dropPages(uintptr_t begin, uintptr_t end) {
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (begin + page - 1) / page * page;
  const uintptr_t last = end / page * page;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

}  // namespace

void MappedFile::release(std::span<const std::byte> range) const {
  if (m_hold != Hold::mapped || range.empty()) return;
  const auto begin = reinterpret_cast<uintptr_t>(range.data());
  dropPages(begin, begin + range.size());
}

std::shared_ptr<const void> MappedFile::lend(const std::shared_ptr<const MappedFile>& self,
                                             std::span<const std::byte> range) {
  const auto begin = static_cast<size_t>(range.data() - self->m_data);
  std::multimap<size_t, size_t>::iterator entry;
  {
    std::lock_guard lock(self->m_lentLock);
    entry = self->m_lent.emplace(begin, begin + range.size());
  }
  return std::shared_ptr<const void>(self->m_data + begin, [self, entry](const void*) {
    std::lock_guard lock(self->m_lentLock);
    self->m_lent.erase(entry);
  });
}

void MappedFile::releaseUnlent() const {
  if (m_hold != Hold::copied || !m_data) return;
  const auto base = reinterpret_cast<uintptr_t>(m_data);
  std::lock_guard lock(m_lentLock);
  size_t covered = 0;  // everything before this offset is lent or dropped
  for (const auto& [begin, end] : m_lent) {
    if (begin > covered) dropPages(base + covered, base + begin);
    covered = std::max(covered, end);
  }
  if (m_size > covered) dropPages(base + covered, base + m_size);
}

}  // namespace brevio::engine
