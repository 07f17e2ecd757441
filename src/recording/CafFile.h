#pragma once

#include <QString>
#include <QVector>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace brevio {

// Core Audio Format tracks as the crash insurance keeps them: 16 kHz mono
// 16-bit linear PCM. The writer puts the header down first with the data
// size left open (-1, "runs to the end of the file") and only ever appends
// whole samples behind it, so a file cut off at any moment, by a crash or a
// kill, still reads back up to its last completed append.
class CafWriter {
 public:
  static constexpr double kSampleRate = 16000.0;

  // Creates (or empties) the file with owner-only permissions and writes
  // the header. Returns null with a reason in `error` when it cannot.
  static std::unique_ptr<CafWriter> create(const QString& path, QString* error = nullptr);

  ~CafWriter();
  CafWriter(const CafWriter&) = delete;
  CafWriter& operator=(const CafWriter&) = delete;

  // Samples in -1...1, stored as 16-bit integers. A failed append leaves
  // the file as it was before the call.
  bool append(std::span<const float> samples, QString* error = nullptr);

  // Writes the settled data size into the header and closes the file.
  void close();

  int64_t frames() const { return m_frames; }
  const QString& path() const { return m_path; }

 private:
  CafWriter(int fd, QString path);

  int m_fd = -1;
  QString m_path;
  int64_t m_frames = 0;
};

struct CafInfo {
  double sampleRate = 0;
  int channels = 0;
  int64_t frames = 0;
};

// What the file holds, without reading its samples; none when it is not a
// readable linear-PCM CAF file.
std::optional<CafInfo> inspectCaf(const QString& path);

// Channel 0 of the file as floats in -1...1. None when the file cannot be
// opened, is not a linear-PCM CAF file, fails while reading or holds no
// sample at all.
std::optional<std::vector<float>> readCafTrack(const QString& path);

// Frames [from, to) of channel 0, clamped to what the file holds now (a
// track still being written holds everything up to its last append). Empty
// when the file cannot be read.
QVector<float> readCafWindow(const QString& path, int64_t from, int64_t to);

}  // namespace brevio
