#pragma once

#include "audio/AudioInputDevices.h"
#include "audio/MicEngine.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace brevio::test {

// A device table standing in for the sound server.
class FakeDirectory : public AudioDeviceDirectory {
 public:
  std::vector<PulseSourceInfo> sources() override {
    std::scoped_lock guard(lock);
    return list;
  }
  std::optional<QString> defaultSourceName() override {
    std::scoped_lock guard(lock);
    return defaultName;
  }
  static PulseSourceInfo source(std::uint32_t index, const QString& name, const QString& bus = QStringLiteral("usb"),
                                const QString& formFactor = {}) {
    PulseSourceInfo info;
    info.index = index;
    info.name = name;
    info.description = name + QStringLiteral(" microphone");
    info.isHardware = true;
    info.bus = bus;
    info.formFactor = formFactor;
    info.sampleRate = 48000;
    info.channels = 2;
    return info;
  }

  std::mutex lock;
  std::vector<PulseSourceInfo> list;
  std::optional<QString> defaultName;
};

// A scripted capture engine: tests choose its format and start errors, and
// push buffers through its tap as the capture thread would.
class FakeEngine : public MicEngine {
 public:
  std::optional<QString> setDevice(const std::optional<QString>& name) override {
    boundTo = name;
    return std::nullopt;
  }
  std::optional<Format> inputFormat() override { return format; }
  void installTap(Tap t) override {
    std::scoped_lock guard(lock);
    tap = std::move(t);
  }
  void removeTap() override {
    std::scoped_lock guard(lock);
    tap = nullptr;
  }
  std::optional<QString> start() override {
    starts += 1;
    if (startError) return startError;
    running = true;
    return std::nullopt;
  }
  void stop() override {
    std::unique_lock guard(lock);
    released.wait(guard, [&] { return !holdStop; });
    running = false;
  }
  void pause() override { running = false; }
  bool isRunning() const override { return running; }
  std::optional<std::uint32_t> currentDevice() override { return 7; }
  void setConfigurationChangeHandler(std::function<void()> handler) override { onChange = std::move(handler); }

  void deliver(const std::vector<float>& interleaved) {
    Tap current;
    {
      std::scoped_lock guard(lock);
      current = tap;
    }
    if (!current) return;
    const AudioBufferView buffer{interleaved.data(), interleaved.size() * sizeof(float)};
    current(std::span<const AudioBufferView>(&buffer, 1), static_cast<long>(interleaved.size()) / format->channels);
  }
  void releaseStop() {
    {
      std::scoped_lock guard(lock);
      holdStop = false;
    }
    released.notify_all();
  }

  std::optional<Format> format = Format{48000, 2, true};
  std::optional<QString> startError;
  std::optional<QString> boundTo;
  std::atomic<int> starts{0};
  std::atomic<bool> running{false};
  bool holdStop = false;
  std::function<void()> onChange;
  std::mutex lock;
  std::condition_variable released;
  Tap tap;
};

}  // namespace brevio::test
