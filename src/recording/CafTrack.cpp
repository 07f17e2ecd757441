#include "recording/CafTrack.h"

#include "recording/CafFile.h"

#include <algorithm>

namespace brevio {
namespace {

class CafTrack final : public TrackSource {
 public:
  CafTrack(QString path, qint64 from, qint64 length) : m_path(std::move(path)), m_from(from), m_length(length) {}

  qint64 size() const override { return m_length; }

  QVector<float> read(qint64 from, qint64 to) const override {
    const qint64 size = this->size();
    from = std::clamp<qint64>(from, 0, size);
    to = std::clamp<qint64>(to, from, size);
    QVector<float> samples = readCafWindow(m_path, m_from + from, m_from + to);
    // A write the disk refused left the file short; silence keeps the
    // tracks in step.
    samples.resize(to - from, 0.0f);
    return samples;
  }

 private:
  QString m_path;
  qint64 m_from;
  qint64 m_length;
};

}  // namespace

TrackHandle cafTrack(const QString& path, qint64 from, qint64 length) {
  return std::make_shared<CafTrack>(path, std::max<qint64>(0, from), std::max<qint64>(0, length));
}

}  // namespace brevio
