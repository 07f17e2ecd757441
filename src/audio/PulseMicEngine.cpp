#include <mutex>

#include "audio/MicEngine.h"
#include "audio/PulseContext.h"
#include "audio/PulseRecordStream.h"

namespace brevio {
namespace {

class PulseMicEngine final : public MicEngine {
 public:
  std::optional<QString> setDevice(const std::optional<QString>& sourceName) override {
    auto context = PulseContext::shared();
    if (!context) return QStringLiteral("no sound server is running");
    const std::optional<QString> name = sourceName ? sourceName : context->defaultSourceName();
    if (!name) return QStringLiteral("there is no input device");
    for (const auto& source : context->sources()) {
      if (source.name == *name) {
        std::scoped_lock guard(m_lock);
        m_source = source;
        return std::nullopt;
      }
    }
    return QStringLiteral("no input named %1").arg(*name);
  }

  std::optional<Format> inputFormat() override {
    std::scoped_lock guard(m_lock);
    if (!m_source) {
      guardlessBindDefault();
    }
    if (!m_source) return std::nullopt;
    return Format{double(m_source->sampleRate), m_source->channels, true};
  }

  void installTap(Tap tap) override {
    std::scoped_lock guard(m_lock);
    m_tap = std::move(tap);
    if (m_stream) attachTap();
  }

  void removeTap() override {
    std::scoped_lock guard(m_lock);
    m_tap = nullptr;
    if (m_stream) m_stream->setOnSamples(nullptr);
  }

  std::optional<QString> start() override {
    std::scoped_lock guard(m_lock);
    if (m_stream && m_stream->isRunning()) return std::nullopt;
    if (m_stream) {
      m_stream->setCorked(false);
      if (m_stream->isRunning()) return std::nullopt;
    }
    auto context = PulseContext::shared();
    if (!context) return QStringLiteral("no sound server is running");
    if (!m_source) guardlessBindDefault();
    if (!m_source) return QStringLiteral("there is no input device");
    m_stream = std::make_unique<PulseRecordStream>(context);
    attachTap();
    m_stream->setOnInterrupted([this](const QString&) {
      std::function<void()> handler;
      {
        std::scoped_lock handlerGuard(m_handlerLock);
        handler = m_configurationChanged;
      }
      if (handler) handler();
    });
    const auto error = m_stream->start(m_source->name, {m_source->sampleRate, m_source->channels},
                                       QStringLiteral("Meeting microphone"));
    if (error) m_stream.reset();
    return error;
  }

  void stop() override {
    std::unique_ptr<PulseRecordStream> stream;
    {
      std::scoped_lock guard(m_lock);
      stream = std::move(m_stream);
    }
    if (stream) stream->stop();
  }

  void pause() override {
    std::scoped_lock guard(m_lock);
    if (m_stream) m_stream->setCorked(true);
  }

  bool isRunning() const override {
    std::scoped_lock guard(m_lock);
    return m_stream && m_stream->isRunning();
  }

  std::optional<std::uint32_t> currentDevice() override {
    std::scoped_lock guard(m_lock);
    if (m_stream) {
      if (auto index = m_stream->deviceIndex()) return index;
    }
    if (m_source) return m_source->index;
    return std::nullopt;
  }

  std::optional<MicSourceState> sourceState() override {
    auto context = PulseContext::shared();
    const auto device = currentDevice();
    if (!context || !device) return std::nullopt;
    for (const auto& source : context->sources()) {
      if (source.index == *device) return MicSourceState{true, source.muted};
    }
    return MicSourceState{false, false};
  }

  void setConfigurationChangeHandler(std::function<void()> handler) override {
    std::scoped_lock guard(m_handlerLock);
    m_configurationChanged = std::move(handler);
  }

  ~PulseMicEngine() override { stop(); }

 private:
  void guardlessBindDefault() {
    auto context = PulseContext::shared();
    if (!context) return;
    const auto name = context->defaultSourceName();
    if (!name) return;
    for (const auto& source : context->sources()) {
      if (source.name == *name) m_source = source;
    }
  }

  void attachTap() {
    Tap tap = m_tap;
    if (!tap) {
      m_stream->setOnSamples(nullptr);
      return;
    }
    const int channels = m_source ? m_source->channels : 1;
    m_stream->setOnSamples([tap, channels](const float* samples, long frames) {
      const AudioBufferView buffer{samples, static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels) * 4};
      tap(std::span<const AudioBufferView>(&buffer, 1), frames);
    });
  }

  mutable std::mutex m_lock;
  std::mutex m_handlerLock;
  std::optional<PulseSourceInfo> m_source;
  Tap m_tap;
  std::unique_ptr<PulseRecordStream> m_stream;
  std::function<void()> m_configurationChanged;
};

}  // namespace

std::shared_ptr<MicEngine> makePulseMicEngine() { return std::make_shared<PulseMicEngine>(); }

}  // namespace brevio
