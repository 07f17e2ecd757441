#include "platform/speech/engine/HeldModelFile.h"

#include "platform/speech/engine/LargePages.h"

#include <QFile>

#include <openssl/sha.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace brevio::engine {

using Cause = ModelFileAccessError::Cause;

void refuseModelFileAccess(Cause cause, int error, const QString& path) {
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
      sentence = QStringLiteral("The speech model file %1 was cut short while it was read. Let whatever is writing it "
                                "finish, or download the model again.");
      break;
    case Cause::changed:
      sentence = QStringLiteral("The speech model file %1 is not the one that was downloaded and checked: it changed "
                                "on disk. Download the model again.");
      break;
  }
  throw ModelFileAccessError(cause, error, sentence.arg(path).toStdString());
}

namespace {

[[noreturn]] void fail(Cause cause, int error, const QString& path) { refuseModelFileAccess(cause, error, path); }

// Reads sizes below the 2 GB that one read() moves on Linux.
constexpr size_t kReadStep = size_t{64} << 20;

struct ReadTesting {
  size_t step = kReadStep;
  std::function<void(size_t)> beforeRead;
};

ReadTesting& readTesting() {
  static ReadTesting testing;
  return testing;
}

// Reads [from, to) of the file; 0, or the errno of the failure (-1: the file
// ended early).
int readSlice(int descriptor, std::byte* into, size_t from, size_t to) {
  const ReadTesting& testing = readTesting();
  size_t done = from;
  while (done < to) {
    if (testing.beforeRead) testing.beforeRead(done);
    const ssize_t got = ::pread(descriptor, into + done, std::min(testing.step, to - done), static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return -1;
    done += static_cast<size_t>(got);
  }
  return 0;
}

// One thread alone copies about 2 GB/s, most of it spent faulting in the
// fresh pages: slices of a big file are read side by side. A reader that
// cannot be started leaves its slice to this thread: slower, never fatal.
void readWhole(int descriptor, std::byte* into, size_t size, const QString& path) {
  constexpr size_t kSliceFloor = size_t{32} << 20;
  const size_t slices = std::clamp<size_t>(size / kSliceFloor, 1, std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8));
  const size_t step = (size + slices - 1) / slices;
  std::vector<int> outcomes(slices, 0);
  const auto read = [&](size_t slice) {
    outcomes[slice] = readSlice(descriptor, into, slice * step, std::min(size, (slice + 1) * step));
  };
  std::vector<std::thread> readers;
  readers.reserve(slices);
  size_t started = 1;
  try {
    for (; started < slices; ++started) readers.emplace_back(read, started);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  read(0);
  for (size_t slice = started; slice < slices; ++slice) read(slice);
  for (std::thread& reader : readers) reader.join();
  for (const int outcome : outcomes) {
    if (outcome == -1) fail(Cause::cutShort, 0, path);
    if (outcome != 0) fail(outcome == ENOMEM ? Cause::noMemory : Cause::unreadable, outcome, path);
  }
}

bool holdsDigest(std::span<const std::byte> bytes, std::string_view sha256Hex) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : digest) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex == sha256Hex;
}

}  // namespace

HeldModelFile::HeldModelFile(const QString& path, std::string_view sha256Hex) {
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
    if (!sha256Hex.empty() && !holdsDigest({}, sha256Hex)) fail(Cause::changed, 0, path);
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
  if (!sha256Hex.empty() && !holdsDigest({copy, m_size}, sha256Hex)) {
    freeLargePages(copy, m_size);
    fail(Cause::changed, 0, path);
  }
  m_data = copy;
}

void HeldModelFile::setReadStepsForTesting(size_t step, std::function<void(size_t offset)> beforeRead) {
  readTesting() = ReadTesting{step ? step : kReadStep, std::move(beforeRead)};
}

HeldModelFile::~HeldModelFile() {
  if (m_data) freeLargePages(const_cast<std::byte*>(m_data), m_size);
}

}  // namespace brevio::engine
