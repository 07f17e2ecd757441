#pragma once

#include "support/LoopbackServer.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace brevio::e2e {

// A model hub on loopback as this machine's package cache is one: it
// serves only the repositories it was given, each one's files (from disk
// or from memory) at <hub>/<repository>/resolve/<revision>/<file> and their
// list at <hub>/api/models/<repository>/tree/<revision>, the same at every
// revision, and answers 403 for every
// other repository. A file published from memory is listed with its size
// and digest (its SHA-256 where the hub stores it apart, else its git blob
// id), one from disk with its size alone; no answer carries an ETag or
// Last-Modified, and a range is served as asked. It serves from its own
// thread, streaming large files, so it answers while the test blocks.
class ModelHub {
 public:
  ModelHub();
  ~ModelHub();
  ModelHub(const ModelHub&) = delete;
  ModelHub& operator=(const ModelHub&) = delete;

  bool listen();
  QString url() const;  // http://127.0.0.1:<port>

  // Every regular file directly in `folder` as a file of `repository`.
  void publishFolder(const QString& repository, const QString& folder);
  void publishFile(const QString& repository, const QString& name, const QByteArray& body);
  // A repository the hub knows without any of its files: each answers 404,
  // as the package cache answers for a model it does not hold.
  void publishRepository(const QString& repository);
  // Files go out at most this fast (0: as fast as loopback takes them).
  void setBytesPerSecond(qint64 rate);
  // Every file of `repository` answers this status instead (0: its files
  // again), as a hub that is down for it.
  void answerFilesWith(const QString& repository, int status);

  QStringList requests() const;  // "GET <path>", in order
  // Requests that asked for the rest of a file: "<repository>/<file>@<first byte>".
  QStringList rangeRequests() const;
  qint64 bytesSent() const;

  class Worker;

 private:
  test::LoopbackServer<Worker> m_server;
};

}  // namespace brevio::e2e
