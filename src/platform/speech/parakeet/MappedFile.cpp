#include "platform/speech/parakeet/MappedFile.h"

#include "platform/speech/engine/ModelFileError.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevio::parakeet {

namespace {

[[noreturn]] void unreadable(const QString& path) {
  throw whisper::ModelFileError(
      QStringLiteral("The Parakeet model file %1 cannot be read. Check that it exists and is readable, then try again.")
          .arg(path)
          .toStdString());
}

}  // namespace

MappedFile::MappedFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) unreadable(path);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    unreadable(path);
  }
  m_size = static_cast<size_t>(info.st_size);
  if (m_size > 0) {
    void* mapped = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
      ::close(fd);
      unreadable(path);
    }
    m_data = static_cast<const std::byte*>(mapped);
  }
  ::close(fd);  // the mapping keeps the file
}

MappedFile::~MappedFile() {
  if (m_data) ::munmap(const_cast<std::byte*>(m_data), m_size);
}

}  // namespace brevio::parakeet
