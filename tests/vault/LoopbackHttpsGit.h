#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>

namespace brevio::test {

// Serves the bare repositories beneath a folder over HTTPS on loopback
// through git's own git-http-backend, with a throwaway self-signed
// certificate, and asks for a user name and password (Basic) before it
// answers anything. One connection at a time, on a thread of its own.
class LoopbackHttpsGit {
 public:
  LoopbackHttpsGit(const QString& projectRoot, const QString& user, const QString& password);
  ~LoopbackHttpsGit();
  LoopbackHttpsGit(const LoopbackHttpsGit&) = delete;
  LoopbackHttpsGit& operator=(const LoopbackHttpsGit&) = delete;

  bool listening() const { return m_port != 0; }
  QString problem() const { return m_problem; }
  // "https://127.0.0.1:<port>/"
  QString baseUrl() const;
  QString certificateFile() const { return m_certificate; }
  // Requests answered with a challenge, and requests let through with the
  // right password.
  int challenged() const { return m_challenged; }
  int admitted() const { return m_admitted; }
  // Answers every request whose path begins with `prefix` ("/notes.git/")
  // with a redirect (301) to `target` followed by the rest of the path and
  // the query, before it asks for the password, as a server whose
  // repository moved does.
  void redirect(const QByteArray& prefix, const QString& target);

 private:
  class Worker;
  QString m_projectRoot, m_user, m_password, m_certificate, m_key, m_problem;
  quint16 m_port = 0;
  std::atomic<int> m_challenged{0}, m_admitted{0};
  std::atomic<bool> m_stop{false};
  QMutex m_mutex;
  QByteArray m_redirectedPrefix;
  QString m_redirectTarget;
  QThread* m_thread = nullptr;
};

}  // namespace brevio::test
