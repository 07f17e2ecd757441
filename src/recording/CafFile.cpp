#include "recording/CafFile.h"

#include <QFile>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace brevio {

namespace {

constexpr int kHeaderBytes = 8;
constexpr int kChunkHeaderBytes = 12;
constexpr int kDescBytes = 32;
constexpr int kEditCountBytes = 4;
// caff header, desc chunk, data chunk header and its edit count.
constexpr int64_t kAudioOffset = kHeaderBytes + kChunkHeaderBytes + kDescBytes + kChunkHeaderBytes + kEditCountBytes;
constexpr int64_t kDataSizeOffset = kHeaderBytes + kChunkHeaderBytes + kDescBytes + 4;
constexpr uint32_t kFlagIsFloat = 1;
constexpr uint32_t kFlagIsLittleEndian = 2;
constexpr int64_t kReadBlockFrames = 262'144;

uint32_t fourCC(const char (&code)[5]) {
  return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8) |
         uint32_t(uint8_t(code[3]));
}

void putU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(uint8_t(v >> shift));
}

void putU64(std::vector<uint8_t>& out, uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8)
    out.push_back(uint8_t(v >> shift));
}

uint64_t getBE(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v = (v << 8) | p[i];
  return v;
}

std::vector<uint8_t> headerBytes(int64_t dataChunkSize) {
  std::vector<uint8_t> out;
  out.reserve(kAudioOffset);
  putU32(out, fourCC("caff"));
  putU16(out, 1);
  putU16(out, 0);
  putU32(out, fourCC("desc"));
  putU64(out, kDescBytes);
  putU64(out, std::bit_cast<uint64_t>(CafWriter::kSampleRate));
  putU32(out, fourCC("lpcm"));
  putU32(out, kFlagIsLittleEndian);
  putU32(out, 2);   // bytes per packet
  putU32(out, 1);   // frames per packet
  putU32(out, 1);   // channels
  putU32(out, 16);  // bits per channel
  putU32(out, fourCC("data"));
  putU64(out, uint64_t(dataChunkSize));
  putU32(out, 0);  // edit count
  return out;
}

bool writeAllAt(int fd, const uint8_t* data, size_t size, int64_t offset, QString* error) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (error)
        *error = n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("The disk accepted no data.");
      return false;
    }
    data += n;
    size -= size_t(n);
    offset += n;
  }
  return true;
}

int16_t toInt16(float sample) {
  if (!(sample == sample))  // NaN
    return 0;
  // Full scale is 32768 steps each way, as the reader below and other readers
  // of 16-bit audio take it; +1.0 itself has no step and stays at the top one.
  const long step = std::lrintf(std::clamp(sample, -1.0f, 1.0f) * 32768.0f);
  return int16_t(std::clamp(step, -32768L, 32767L));
}

struct Layout {
  CafInfo info;
  uint32_t flags = 0;
  int bitsPerChannel = 0;
  int bytesPerFrame = 0;
  int64_t audioOffset = 0;
};

std::optional<Layout> parseLayout(QFile& file) {
  const int64_t fileSize = file.size();
  uint8_t header[kHeaderBytes];
  if (file.read(reinterpret_cast<char*>(header), kHeaderBytes) != kHeaderBytes) return std::nullopt;
  if (getBE(header, 4) != fourCC("caff") || getBE(header + 4, 2) != 1) return std::nullopt;

  std::optional<Layout> layout;
  int64_t position = kHeaderBytes;
  while (position + kChunkHeaderBytes <= fileSize) {
    uint8_t chunk[kChunkHeaderBytes];
    if (!file.seek(position) || file.read(reinterpret_cast<char*>(chunk), kChunkHeaderBytes) != kChunkHeaderBytes)
      return std::nullopt;
    const uint32_t type = uint32_t(getBE(chunk, 4));
    const auto size = int64_t(getBE(chunk + 4, 8));
    const int64_t body = position + kChunkHeaderBytes;

    if (type == fourCC("desc")) {
      uint8_t desc[kDescBytes];
      if (size < kDescBytes || file.read(reinterpret_cast<char*>(desc), kDescBytes) != kDescBytes) return std::nullopt;
      Layout parsed;
      parsed.info.sampleRate = std::bit_cast<double>(getBE(desc, 8));
      const auto formatID = uint32_t(getBE(desc + 8, 4));
      parsed.flags = uint32_t(getBE(desc + 12, 4));
      const auto bytesPerPacket = uint32_t(getBE(desc + 16, 4));
      const auto framesPerPacket = uint32_t(getBE(desc + 20, 4));
      parsed.info.channels = int(std::min<uint64_t>(getBE(desc + 24, 4), 1u << 16));
      parsed.bitsPerChannel = int(std::min<uint64_t>(getBE(desc + 28, 4), 1u << 16));
      const bool isFloat = parsed.flags & kFlagIsFloat;
      const int bits = parsed.bitsPerChannel;
      const bool sizeKnown = isFloat ? (bits == 32 || bits == 64) : (bits == 16 || bits == 24 || bits == 32);
      if (formatID != fourCC("lpcm") || framesPerPacket != 1 || parsed.info.channels < 1 || parsed.info.channels > 64 ||
          !sizeKnown || !std::isfinite(parsed.info.sampleRate) || parsed.info.sampleRate <= 0)
        return std::nullopt;
      parsed.bytesPerFrame = parsed.info.channels * bits / 8;
      if (bytesPerPacket != uint32_t(parsed.bytesPerFrame)) return std::nullopt;
      layout = parsed;
    } else if (type == fourCC("data")) {
      if (!layout) return std::nullopt;
      layout->audioOffset = body + kEditCountBytes;
      // An open size (-1), or one the file no longer backs, means the
      // writer never settled it: the audio runs to the end of the file.
      int64_t bytes = fileSize - layout->audioOffset;
      if (size >= kEditCountBytes && size - kEditCountBytes < bytes) bytes = size - kEditCountBytes;
      layout->info.frames = std::max<int64_t>(bytes, 0) / layout->bytesPerFrame;
      return layout;
    }
    if (size < 0 || size > fileSize - body) return std::nullopt;
    position = body + size;
  }
  return std::nullopt;
}

float sampleAt(const uint8_t* p, const Layout& layout) {
  const int bytes = layout.bitsPerChannel / 8;
  const bool little = layout.flags & kFlagIsLittleEndian;
  uint64_t raw = 0;
  for (int i = 0; i < bytes; ++i)
    raw = little ? raw | (uint64_t(p[i]) << (8 * i)) : (raw << 8) | p[i];

  if (layout.flags & kFlagIsFloat) {
    if (bytes == 4) return std::bit_cast<float>(uint32_t(raw));
    return float(std::bit_cast<double>(raw));
  }
  const int shift = 64 - layout.bitsPerChannel;
  const auto value = int64_t(raw << shift) >> shift;
  return float(double(value) / double(int64_t(1) << (layout.bitsPerChannel - 1)));
}

}  // namespace

CafWriter::CafWriter(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}

CafWriter::~CafWriter() {
  close();
}

std::unique_ptr<CafWriter> CafWriter::create(const QString& path, QString* error) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return nullptr;
  }
  const std::vector<uint8_t> header = headerBytes(-1);
  if (!writeAllAt(fd, header.data(), header.size(), 0, error)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<CafWriter>(new CafWriter(fd, path));
}

bool CafWriter::append(std::span<const float> samples, QString* error) {
  if (m_fd < 0) {
    if (error) *error = QStringLiteral("The track is already closed.");
    return false;
  }
  if (samples.empty()) return true;
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    const auto value = uint16_t(toInt16(samples[i]));
    bytes[2 * i] = uint8_t(value);
    bytes[2 * i + 1] = uint8_t(value >> 8);
  }
  const int64_t offset = kAudioOffset + m_frames * 2;
  if (!writeAllAt(m_fd, bytes.data(), bytes.size(), offset, error)) {
    // Cut a half-written chunk away so the next append lines up again.
    [[maybe_unused]] const int ignored = ::ftruncate(m_fd, off_t(offset));
    return false;
  }
  m_frames += int64_t(samples.size());
  return true;
}

void CafWriter::close() {
  if (m_fd < 0) return;
  std::vector<uint8_t> size;
  putU64(size, uint64_t(kEditCountBytes + m_frames * 2));
  writeAllAt(m_fd, size.data(), size.size(), kDataSizeOffset, nullptr);
  ::close(m_fd);
  m_fd = -1;
}

std::optional<CafInfo> inspectCaf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const auto layout = parseLayout(file);
  if (!layout) return std::nullopt;
  return layout->info;
}

std::optional<std::vector<float>> readCafTrack(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const auto layout = parseLayout(file);
  if (!layout || layout->info.frames < 1 || !file.seek(layout->audioOffset)) return std::nullopt;

  std::vector<float> samples;
  samples.reserve(size_t(layout->info.frames));
  QByteArray block;
  int64_t remaining = layout->info.frames;
  while (remaining > 0) {
    const int64_t frames = std::min(remaining, kReadBlockFrames);
    block = file.read(frames * layout->bytesPerFrame);
    if (block.size() != frames * layout->bytesPerFrame) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.constData());
    for (int64_t frame = 0; frame < frames; ++frame)
      samples.push_back(sampleAt(bytes + frame * layout->bytesPerFrame, *layout));
    remaining -= frames;
  }
  if (samples.empty()) return std::nullopt;
  return samples;
}

QVector<float> readCafWindow(const QString& path, int64_t from, int64_t to) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const auto layout = parseLayout(file);
  if (!layout) return {};
  from = std::clamp<int64_t>(from, 0, layout->info.frames);
  to = std::clamp<int64_t>(to, from, layout->info.frames);
  if (from == to || !file.seek(layout->audioOffset + from * layout->bytesPerFrame)) return {};
  const QByteArray block = file.read((to - from) * layout->bytesPerFrame);
  const int64_t frames = block.size() / layout->bytesPerFrame;
  QVector<float> samples(frames);
  const auto* bytes = reinterpret_cast<const uint8_t*>(block.constData());
  for (int64_t frame = 0; frame < frames; ++frame)
    samples[frame] = sampleAt(bytes + frame * layout->bytesPerFrame, *layout);
  return samples;
}

}  // namespace brevio
