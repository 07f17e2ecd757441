#include "platform/core/ElfInterpreter.h"

#include <QFile>

#include <cstdint>
#include <cstring>

namespace brevio {
namespace {

constexpr std::uint32_t kProgramInterpreter = 3;  // PT_INTERP
constexpr qint64 kMaxHeaderBytes = 1 << 16;

template <typename T>
std::optional<T> valueAt(const QByteArray& bytes, qint64 offset) {
  if (offset < 0 || offset + qint64(sizeof(T)) > bytes.size()) return std::nullopt;
  T value;
  std::memcpy(&value, bytes.constData() + offset, sizeof(T));
  return value;
}

struct Layout {
  qint64 tableOffsetAt, entrySizeAt, entryCountAt;  // in the file header
  qint64 typeAt, offsetAt, sizeAt;                  // in one program header
  bool wide;
};
constexpr Layout kElf64{32, 54, 56, 0, 8, 32, true};
constexpr Layout kElf32{28, 42, 44, 0, 4, 16, false};

std::optional<QString> interpreterIn(const QByteArray& header, QFile& file, const Layout& layout) {
  const auto offsetOf = [&](qint64 at) -> std::optional<qint64> {
    if (layout.wide) {
      const auto v = valueAt<std::uint64_t>(header, at);
      return v ? std::optional<qint64>(qint64(*v)) : std::nullopt;
    }
    const auto v = valueAt<std::uint32_t>(header, at);
    return v ? std::optional<qint64>(qint64(*v)) : std::nullopt;
  };
  const auto table = offsetOf(layout.tableOffsetAt);
  const auto entrySize = valueAt<std::uint16_t>(header, layout.entrySizeAt);
  const auto entries = valueAt<std::uint16_t>(header, layout.entryCountAt);
  if (!table || !entrySize || !entries) return std::nullopt;
  for (qint64 i = 0; i < *entries; ++i) {
    const qint64 entry = *table + i * *entrySize;
    if (valueAt<std::uint32_t>(header, entry + layout.typeAt) != kProgramInterpreter) continue;
    const auto offset = offsetOf(entry + layout.offsetAt);
    const auto size = offsetOf(entry + layout.sizeAt);
    if (!offset || !size || *size <= 1 || *size > 4096 || !file.seek(*offset)) return std::nullopt;
    QByteArray path = file.read(*size);
    if (path.size() != *size || !path.endsWith('\0')) return std::nullopt;
    path.chop(1);
    return QFile::decodeName(path);
  }
  return std::nullopt;
}

}  // namespace

std::optional<QString> elfInterpreter(const QString& program) {
  QFile file(program);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray header = file.read(kMaxHeaderBytes);
  if (!header.startsWith("\x7f" "ELF") || header.size() < 64 || header[5] != 1) return std::nullopt;
  if (header[4] == 2) return interpreterIn(header, file, kElf64);
  if (header[4] == 1) return interpreterIn(header, file, kElf32);
  return std::nullopt;
}

}  // namespace brevio
