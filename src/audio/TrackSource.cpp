#include "audio/TrackSource.h"
#include "platform/core/RunAside.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#include <qcoro/qcorofuture.h>

namespace brevio {
namespace {

class MemoryTrack final : public TrackSource {
 public:
  explicit MemoryTrack(SampleTrack samples) : m_samples(std::move(samples)) {}
  qint64 size() const override { return qint64(m_samples.size()); }
  QVector<float> read(qint64 from, qint64 to) const override {
    from = std::clamp<qint64>(from, 0, size());
    to = std::clamp<qint64>(to, from, size());
    QVector<float> out(to - from);
    m_samples.read(std::size_t(from), std::size_t(to), out.data());
    return out;
  }

 private:
  SampleTrack m_samples;
};

}  // namespace

TrackHandle emptyTrack() {
  static const TrackHandle empty = std::make_shared<MemoryTrack>(SampleTrack());
  return empty;
}

TrackHandle trackInMemory(QVector<float> samples) {
  return std::make_shared<MemoryTrack>(SampleTrack(std::vector<float>(samples.begin(), samples.end())));
}

TrackHandle trackInMemory(SampleTrack track) { return std::make_shared<MemoryTrack>(std::move(track)); }

QVector<float> readWhole(const TrackSource& track) { return track.read(0, track.size()); }

QCoro::Task<QVector<float>> readAside(TrackHandle track, qint64 from, qint64 to) {
  QCoro::Task<QVector<float>> reading = runAside([track, from, to] { return track->read(from, to); });
  co_return co_await reading;
}

}  // namespace brevio
