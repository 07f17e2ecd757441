#include "platform/speech/whisper/SafeTensors.h"

#include "platform/speech/engine/HalfFloats.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>

namespace brevio::whisper {

using engine::HalfWeights;
using engine::CheckedModelFile;
using engine::ModelFileAccessError;
using engine::ModelFileError;
using engine::TensorType;
using engine::WeightMatrix;
using engine::Weights;
using engine::floatToHalf;
using engine::widenHalves;

namespace {

[[noreturn]] void damaged(const QString& detail) {
  throw ModelFileError(
      QStringLiteral("The speech model file is damaged (%1). It will be downloaded again.").arg(detail).toStdString());
}

size_t bytesPerElement(TensorType type) {
  if (type == TensorType::I64) return 8;
  return type == TensorType::F32 ? 4 : 2;
}

TensorType parseType(const QString& name, const QString& tensor) {
  if (name == QLatin1String("F32")) return TensorType::F32;
  if (name == QLatin1String("F16")) return TensorType::F16;
  if (name == QLatin1String("BF16")) return TensorType::BF16;
  if (name == QLatin1String("I64")) return TensorType::I64;
  damaged(QStringLiteral("tensor %1 has the unsupported type %2").arg(tensor, name));
}

uint64_t readLittleEndian64(const char* bytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

// A JSON number that must be a non-negative integer that fits exactly.
uint64_t exactCount(const QJsonValue& value, const QString& tensor) {
  const double number = value.toDouble(-1);
  if (!value.isDouble() || number < 0 || number > 9.0e15 || std::floor(number) != number)
    damaged(QStringLiteral("tensor %1 has a bad shape or range").arg(tensor));
  return static_cast<uint64_t>(number);
}

}  // namespace

int64_t TensorInfo::elementCount() const {
  int64_t count = 1;
  for (int64_t dimension : shape) count *= dimension;
  return count;
}

namespace {

[[noreturn]] void unreadable(const QString& path) {
  throw ModelFileAccessError(ModelFileAccessError::Cause::unreadable, 0,
                             QStringLiteral("The speech model file %1 cannot be read. Check that it exists and is readable.")
                                 .arg(path)
                                 .toStdString());
}

uint64_t headerLengthOf(const char* first8, uint64_t fileSize) {
  const uint64_t headerLength = readLittleEndian64(first8);
  if (headerLength < 2 || headerLength > SafeTensorsFile::kMaxHeaderBytes || headerLength > fileSize - 8)
    damaged(QStringLiteral("its header length is out of range"));
  return headerLength;
}

}  // namespace

void SafeTensorsFile::readIndex(const QByteArray& header, uint64_t fileSize) {
  m_fileSize = fileSize;
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(header, &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject())
    damaged(QStringLiteral("its header is not valid JSON"));
  m_dataStart = 8 + static_cast<uint64_t>(header.size());
  const uint64_t dataSize = m_fileSize - m_dataStart;
  const QJsonObject entries = document.object();
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it.key() == QLatin1String("__metadata__")) continue;
    if (!it.value().isObject()) damaged(QStringLiteral("entry %1 is not an object").arg(it.key()));
    const QJsonObject entry = it.value().toObject();
    TensorInfo info;
    info.type = parseType(entry.value(QLatin1String("dtype")).toString(), it.key());
    const QJsonArray shape = entry.value(QLatin1String("shape")).toArray();
    const QJsonArray offsets = entry.value(QLatin1String("data_offsets")).toArray();
    if (shape.size() > 4 || offsets.size() != 2) damaged(QStringLiteral("tensor %1 has a bad shape or range").arg(it.key()));
    uint64_t elements = 1;
    for (const QJsonValue& dimension : shape) {
      const uint64_t size = exactCount(dimension, it.key());
      if (size != 0 && elements > (uint64_t{1} << 40) / size)
        damaged(QStringLiteral("tensor %1 is implausibly large").arg(it.key()));
      elements *= size;
      info.shape.push_back(static_cast<int64_t>(size));
    }
    info.begin = exactCount(offsets[0], it.key());
    info.end = exactCount(offsets[1], it.key());
    if (info.begin > info.end || info.end > dataSize)
      damaged(QStringLiteral("tensor %1 lies outside the file").arg(it.key()));
    if (info.end - info.begin != elements * bytesPerElement(info.type))
      damaged(QStringLiteral("tensor %1's size does not match its shape").arg(it.key()));
    info.begin += m_dataStart;
    info.end += m_dataStart;
    m_tensors.insert(it.key(), info);
  }
}

SafeTensorsFile SafeTensorsFile::open(const QString& path, std::string_view sha256Hex) {
  auto file = std::make_shared<const CheckedModelFile>(path, sha256Hex);
  const size_t size = file->bytes().size();
  if (size < 8) damaged(QStringLiteral("it is too short"));
  std::array<char, 8> first8{};
  file->copy(0, std::as_writable_bytes(std::span(first8)));
  const uint64_t headerLength = headerLengthOf(first8.data(), size);
  QByteArray header(static_cast<qsizetype>(headerLength), Qt::Uninitialized);
  file->copy(8, std::as_writable_bytes(std::span(header.data(), static_cast<size_t>(header.size()))));
  SafeTensorsFile result;
  result.readIndex(header, size);
  result.m_file = std::move(file);
  return result;
}

SafeTensorsFile SafeTensorsFile::openIndex(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) unreadable(path);
  SafeTensorsFile result = indexOf(
      [&](uint64_t offset, uint64_t size) {
        if (!file.seek(static_cast<qint64>(offset))) unreadable(path);
        const QByteArray bytes = file.read(static_cast<qint64>(size));
        // The first bytes lie inside the size the file gave: missing, they could not be read.
        if (offset == 0 && static_cast<uint64_t>(bytes.size()) != size) unreadable(path);
        return bytes;
      },
      static_cast<uint64_t>(file.size()));
  return result;
}

SafeTensorsFile SafeTensorsFile::indexOf(const std::function<QByteArray(uint64_t offset, uint64_t size)>& read,
                                         uint64_t fileSize) {
  if (fileSize < 8) damaged(QStringLiteral("it is too short"));
  const QByteArray first8 = read(0, 8);
  if (first8.size() != 8) damaged(QStringLiteral("it is too short"));
  const uint64_t headerLength = headerLengthOf(first8.constData(), fileSize);
  const QByteArray header = read(8, headerLength);
  if (static_cast<uint64_t>(header.size()) != headerLength) damaged(QStringLiteral("it is too short"));
  SafeTensorsFile result;
  result.readIndex(header, fileSize);
  return result;
}

const TensorInfo& SafeTensorsFile::info(const QString& name) const {
  const auto found = m_tensors.constFind(name);
  if (found == m_tensors.constEnd()) damaged(QStringLiteral("tensor %1 is missing").arg(name));
  return found.value();
}

const TensorInfo& SafeTensorsFile::weightsOf(const QString& name, const std::vector<int64_t>& shape) const {
  const TensorInfo& tensor = info(name);
  if (tensor.shape != shape) damaged(QStringLiteral("tensor %1 does not have the shape the configuration gives").arg(name));
  if (tensor.type == TensorType::I64) damaged(QStringLiteral("tensor %1 holds integers where weights belong").arg(name));
  if (!m_file) damaged(QStringLiteral("its tensors were not read"));
  return tensor;
}

void SafeTensorsFile::copyBytes(const TensorInfo& tensor, void* into) const {
  m_file->copy(static_cast<size_t>(tensor.begin),
               {static_cast<std::byte*>(into), static_cast<size_t>(tensor.end - tensor.begin)});
}

Weights SafeTensorsFile::read(const QString& name, const std::vector<int64_t>& shape) const {
  const TensorInfo& tensor = weightsOf(name, shape);
  Weights values(static_cast<size_t>(tensor.elementCount()));
  if (tensor.type == TensorType::F32) {
    copyBytes(tensor, values.data());
    return values;
  }
  HalfWeights halves(values.size());
  copyBytes(tensor, halves.data());
  widenHalves(tensor.type, halves.data(), values.size(), values.data());
  return values;
}

WeightMatrix SafeTensorsFile::readMatrix(const QString& name, const std::vector<int64_t>& shape) const {
  const TensorInfo& tensor = weightsOf(name, shape);
  const auto count = static_cast<size_t>(tensor.elementCount());
  if (tensor.type == TensorType::F32) {
    Weights values(count);
    copyBytes(tensor, values.data());
    return WeightMatrix(std::move(values));
  }
  HalfWeights halves(count);
  copyBytes(tensor, halves.data());
  return WeightMatrix(tensor.type, std::move(halves));
}

WeightMatrix SafeTensorsFile::readMatrixAsHalvesWhereExact(const QString& name, const std::vector<int64_t>& shape) const {
  return engine::halvesWhereExact(readMatrix(name, shape));
}

QByteArray safeTensorsHeader(const QVector<TensorToWrite>& tensors, bool asHalf) {
  QJsonObject header;
  uint64_t offset = 0;
  for (const TensorToWrite& tensor : tensors) {
    QJsonArray shape;
    uint64_t elements = 1;
    for (int64_t dimension : tensor.shape) {
      shape.append(static_cast<double>(dimension));
      elements *= static_cast<uint64_t>(dimension);
    }
    const uint64_t begin = offset;
    offset += elements * (asHalf ? 2 : 4);
    header.insert(tensor.name, QJsonObject{{QStringLiteral("dtype"), asHalf ? QStringLiteral("F16") : QStringLiteral("F32")},
                                           {QStringLiteral("shape"), shape},
                                           {QStringLiteral("data_offsets"),
                                            QJsonArray{static_cast<double>(begin), static_cast<double>(offset)}}});
  }
  QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
  while (json.size() % 8 != 0) json.append(' ');
  QByteArray file(8, '\0');
  uint64_t length = static_cast<uint64_t>(json.size());
  for (int i = 0; i < 8; ++i) file[i] = static_cast<char>((length >> (8 * i)) & 0xffu);
  return file + json;
}

QByteArray encodeTensorValues(const std::vector<float>& values, bool asHalf) {
  if (!asHalf)
    return QByteArray(reinterpret_cast<const char*>(values.data()), static_cast<qsizetype>(values.size() * sizeof(float)));
  QByteArray data(static_cast<qsizetype>(values.size() * 2), Qt::Uninitialized);
  for (size_t i = 0; i < values.size(); ++i) {
    const uint16_t half = floatToHalf(values[i]);
    std::memcpy(data.data() + i * 2, &half, 2);
  }
  return data;
}

QByteArray encodeSafeTensors(const QVector<TensorToWrite>& tensors, bool asHalf) {
  QByteArray file = safeTensorsHeader(tensors, asHalf);
  for (const TensorToWrite& tensor : tensors) file += encodeTensorValues(tensor.values, asHalf);
  return file;
}

}  // namespace brevio::whisper
