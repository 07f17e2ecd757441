#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <thread>

namespace brevio::test {

// A far side on a free loopback port that speaks git's own protocol (git://)
// just far enough to misbehave: it takes each connection in turn and either
// never answers it (stall), or advertises one branch and, once asked for it,
// sends a pack that never ends (endless pack) until the client goes, at most
// 512 MiB or two minutes a connection. Stops by itself when destroyed.
class LoopbackGitDaemon {
 public:
  // slowPack: the endless pack at about 320 KiB/s, a slow link that keeps moving.
  enum class Mode { stall, endlessPack, slowPack };
  // Called on the daemon's thread with a connection's request, its first
  // line ("git-upload-pack /notes.git\0host=...\0"), and the process at the
  // other end of that connection (0 if none is found), before the daemon
  // answers (or does not) as its mode says.
  using RequestHook = std::function<void(const QByteArray& request, pid_t asker)>;
  explicit LoopbackGitDaemon(Mode mode, RequestHook onRequest = {});
  ~LoopbackGitDaemon();
  LoopbackGitDaemon(const LoopbackGitDaemon&) = delete;
  LoopbackGitDaemon& operator=(const LoopbackGitDaemon&) = delete;

  bool listening() const { return m_port != 0; }
  // "git://127.0.0.1:<port>/notes.git"
  QString address() const;
  int connections() const { return m_connections; }
  long long packBytesSent() const { return m_packBytes; }

 private:
  void serve();
  void answer(int connection);

  Mode m_mode;
  RequestHook m_onRequest;
  int m_listener = -1;
  quint16 m_port = 0;
  std::atomic<int> m_connections{0};
  std::atomic<long long> m_packBytes{0};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace brevio::test
