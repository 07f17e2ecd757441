#pragma once

#include "platform/core/Cancellation.h"
#include "platform/core/SharedTask.h"
#include "platform/speech/ParakeetBackend.h"
#include "platform/speech/parakeet/ParakeetNetwork.h"
#include "platform/speech/parakeet/SlidingWindowStream.h"
#include "platform/speech/whisper/CaptureVoice.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace brevio::parakeet {

// The sliding-window streaming manager of one run: audio is taken on the
// owner's thread, each window is decoded on a pool thread, one at a time,
// and the updates reach the listener on the owner's thread in order. A
// window that comes due while one decodes waits for it and then takes all
// the audio that arrived meanwhile. A window whose new audio holds no voice
// is not decoded (SlidingWindowStream::applyQuiet), so a meeting's quiet
// stretches cost the voice measure, not the model.
class NativeParakeetStreamer final : public ParakeetStreamer {
 public:
  // Whether `samples` hold voice after `from` seconds into them, asked on
  // the pool; by default the voice measure over the run, each frame
  // analysed once.
  using VoiceCheck = std::function<bool(std::span<const float> samples, double from)>;

  NativeParakeetStreamer(std::shared_ptr<const ParakeetNetwork> network, ParakeetStreamConfig config,
                         VoiceCheck heardVoice = {});
  ~NativeParakeetStreamer() override;

  void setOnUpdate(std::function<void(const ParakeetStreamUpdate&)> onUpdate) override;
  QCoro::Task<void> start() override;
  void streamAudio(QVector<float> samples) override;
  QCoro::Task<void> finish() override;
  void cancel() override;
  QString confirmedText() const override;
  QString volatileText() const override;

 private:
  void decodeWhenDue();
  bool decoding() const;
  QCoro::Task<Unit> decodeWindows();
  void deliver(const QVector<ParakeetStreamUpdate>& updates);

  std::shared_ptr<const ParakeetNetwork> m_network;
  VoiceCheck m_heardVoice;
  std::shared_ptr<whisper::CaptureVoice> m_voice = std::make_shared<whisper::CaptureVoice>();  // one decode at a time
  std::optional<SlidingWindowStream> m_stream;
  std::function<void(const ParakeetStreamUpdate&)> m_onUpdate;
  CancellationSource m_stop;
  // Cleared when the streamer goes, for decodes that end after it.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  SharedTask<Unit> m_decoding;
  bool m_started = false;
  bool m_finishing = false;
  bool m_finished = false;
  QString m_failure;
};

}  // namespace brevio::parakeet
