#pragma once

#include "support/LoopbackServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

namespace brevio::e2e {

// One request the server was sent.
struct ModelRequest {
  QByteArray method;
  QByteArray path;
  QList<QPair<QByteArray, QByteArray>> headers;  // names in lower case
  QByteArray body;

  QByteArray header(const QByteArray& name) const;
  QJsonObject json() const;  // the body as a JSON object; empty when it is not one
  // The "content" of every message with `role`, joined by blank lines.
  QString messagesOf(const QString& role) const;
};

// A language-model server on loopback speaking the OpenAI-compatible format
// the custom-endpoint provider uses: POST <base>/chat/completions answers the
// scripted reply as a stream of "data:" chunk events ending in "[DONE]",
// GET <base>/models lists the one model. It speaks the local (Ollama) API
// too, at its root: GET /api/tags lists the one model, POST /api/chat
// answers the reply as JSON lines. It records every request. It serves
// from its own thread, so it answers while the test blocks.
class FakeModelServer {
 public:
  FakeModelServer();
  ~FakeModelServer();

  bool listen();
  quint16 port() const { return m_server.port(); }
  // The base address to store as the custom endpoint: http://127.0.0.1:<port>/v1
  QString baseUrl() const;
  static QString modelName() { return QStringLiteral("scripted-model"); }

  // What the next completions are answered with; sent in small pieces.
  void setReply(const QString& text);
  // Completions stream only their first `characters` and then wait, the
  // connection open, until releaseReplies() sends the rest; as a model that
  // is still writing.
  void holdReplyAfter(qsizetype characters);
  void releaseReplies();
  // Also a file host (a model hub): GET `path` answers `body` with a tag of
  // its content as its ETag; HEAD answers its size and tag.
  void serveFile(const QByteArray& path, const QByteArray& body);
  QString rootUrl() const;  // http://127.0.0.1:<port>
  // Files are sent up to `bytes`, then a byte every few seconds, the
  // connection open, until releaseFiles() sends the rest; as a slow download
  // that never stalls.
  void holdFilesAfter(qsizetype bytes);
  void releaseFiles();

  // Answers completions with HTTP `status` and this body instead (an error).
  void setFailure(int status, const QByteArray& body);

  QList<ModelRequest> requests() const;
  QList<ModelRequest> completionRequests() const;

 private:
  class Worker;
  test::LoopbackServer<Worker> m_server;
};

}  // namespace brevio::e2e
