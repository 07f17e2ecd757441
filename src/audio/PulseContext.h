#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;

namespace brevio {

// What the sound server tells about one source (a device that records).
struct PulseSourceInfo {
  std::uint32_t index = 0;
  QString name;         // the persistent identifier, stored as a device choice
  QString description;  // the human name
  bool isMonitor = false;
  bool isHardware = false;
  QString bus;         // device.bus
  QString formFactor;  // device.form_factor
  int sampleRate = 0;
  int channels = 0;
  bool muted = false;
};

// One recording stream of some program (a source output), with what the
// client told the server about itself.
struct PulseSourceOutputInfo {
  std::uint32_t index = 0;
  std::uint32_t sourceIndex = 0;
  bool corked = false;
  qint64 processId = 0;  // application.process.id; 0 when the client gave none
  QString processBinary;  // application.process.binary
  QString applicationName;
  QString applicationId;  // application.id (sandboxed clients and PipeWire set it)
};

// One playback stream of some program (a sink input).
struct PulseSinkInputInfo {
  std::uint32_t index = 0;
  std::uint32_t sinkIndex = 0;
  bool corked = false;
  qint64 processId = 0;  // application.process.id; 0 when the client gave none
  QString processBinary;
  QString applicationName;
  QString applicationId;
};

struct PulseSinkInfo {
  std::uint32_t index = 0;
  QString name;
  QString monitorSourceName;
  int sampleRate = 0;
  int channels = 0;
};

// The one connection of the process to the PulseAudio (or PipeWire-Pulse)
// server, on libpulse's threaded main loop. Introspection calls block the
// caller until the server answers; they must not run on the loop's thread.
class PulseContext {
 public:
  enum class Change { devices, server };
  using ChangeListener = std::function<void(Change)>;

  // The shared connection; connects on first use and again after the server
  // went away. Null when no server answers.
  static std::shared_ptr<PulseContext> shared();
  static bool serverConfigured();  // PULSE_SERVER set, or a socket in the runtime folder
  // The next shared() connects anew, to the server configured now; those who
  // hold the connection before keep it (tests that start a server of their
  // own after the process reached another).
  static void connectAnewForTesting();

  ~PulseContext();
  PulseContext(const PulseContext&) = delete;
  PulseContext& operator=(const PulseContext&) = delete;

  bool isReady() const;
  std::vector<PulseSourceInfo> sources();
  std::vector<PulseSourceOutputInfo> sourceOutputs();
  std::vector<PulseSinkInputInfo> sinkInputs();
  std::optional<PulseSinkInfo> sink(const QString& name);
  std::optional<PulseSinkInfo> sink(std::uint32_t index);
  std::optional<QString> defaultSourceName();
  std::optional<QString> defaultSinkName();

  // Listeners hear every connection of the process, the one of the moment
  // and those made later, so a watch follows the server through restarts and
  // a server that comes up late. A connection that is made or goes away tells
  // them Change::server: the devices they knew may be gone. They run on a
  // loop's thread or on the thread that connected: they must only post
  // elsewhere.
  static int addChangeListener(ChangeListener listener);
  static void removeChangeListener(int id);

  // For streams: the loop and context, used under lock().
  pa_threaded_mainloop* mainloop() const { return m_mainloop; }
  pa_context* context() const { return m_context; }
  void lock();
  void unlock();
  void wait();
  void signal();
  bool inLoopThread() const;

 private:
  PulseContext() = default;
  bool connect();
  struct ServerNames {
    QString defaultSink;
    QString defaultSource;
  };
  std::optional<ServerNames> serverNames();
  static void notify(Change change);

  pa_threaded_mainloop* m_mainloop = nullptr;
  pa_context* m_context = nullptr;
};

// RAII lock of the loop.
class PulseLock {
 public:
  explicit PulseLock(PulseContext& context) : m_context(context) { m_context.lock(); }
  ~PulseLock() { m_context.unlock(); }
  PulseLock(const PulseLock&) = delete;
  PulseLock& operator=(const PulseLock&) = delete;

 private:
  PulseContext& m_context;
};

}  // namespace brevio
