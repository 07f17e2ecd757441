#pragma once

#include "platform/speech/Recognizer.h"

#include <QMutex>
#include <QVector>

#include <algorithm>
#include <vector>

namespace brevio::test {

// A meeting's capture as a live transcriber reads it: it may already hold
// audio, and grows from the test's thread while the transcriber reads it
// from its own.
class ArrivingCapture final : public RecognizerAudioSource {
 public:
  explicit ArrivingCapture(QVector<float> start = {}) : m_samples(std::move(start)) {}

  void append(const QVector<float>& more) {
    QMutexLocker lock(&m_lock);
    m_samples += more;
  }
  void append(const std::vector<float>& more) { append(QVector<float>(more.begin(), more.end())); }

  qint64 sampleCount() const override {
    QMutexLocker lock(&m_lock);
    return m_samples.size();
  }
  QVector<float> samples(qint64 from, qint64 to) const override {
    QMutexLocker lock(&m_lock);
    from = std::clamp<qint64>(from, 0, m_samples.size());
    to = std::clamp<qint64>(to, from, m_samples.size());
    return m_samples.mid(from, to - from);
  }

 private:
  mutable QMutex m_lock;
  QVector<float> m_samples;
};

}  // namespace brevio::test
