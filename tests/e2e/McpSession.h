#pragma once

#include "e2e/ChildProcess.h"
#include "e2e/World.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace brevio::e2e {


// The answer with `id` among the server's output lines (empty after the wait).
QJsonObject replyWithId(ChildProcess& server, int id, int timeoutMs = 30000);
// A tool result's first text, parsed as the JSON array or object it holds.
QJsonValue firstText(const QJsonObject& result);
// One JSON-RPC message on the server's standard input.
void send(ChildProcess& server, const QJsonObject& message);

// `tavlin --mcp` started and initialized as a coding agent does.
class McpSession {
 public:
  explicit McpSession(World& world)
      : m_server([&] {
          ChildProcess::Options options{tavlinExecutable(), {QStringLiteral("--mcp")}, world.environment(),
                                        world.home(), {}};
          options.keepStdin = true;
          return options;
        }()) {
    m_server.process().setStandardErrorFile(world.outputFolder() + QStringLiteral("/mcp-stderr.log"));
  }

  bool start() {
    if (!m_server.start()) return false;
    send(m_server, {{"jsonrpc", "2.0"},
                    {"id", 1},
                    {"method", "initialize"},
                    {"params", QJsonObject{{"protocolVersion", "2025-06-18"},
                                           {"capabilities", QJsonObject{}},
                                           {"clientInfo", QJsonObject{{"name", "e2e"}, {"version", "1"}}}}}});
    if (!replyWithId(m_server, 1).contains(QStringLiteral("result"))) return false;
    send(m_server, {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
    return true;
  }

  // The tool's result object (content, isError).
  QJsonObject call(const QString& tool, const QJsonObject& arguments) {
    const int id = ++m_lastId;
    send(m_server, {{"jsonrpc", "2.0"},
                    {"id", id},
                    {"method", "tools/call"},
                    {"params", QJsonObject{{"name", tool}, {"arguments", arguments}}}});
    return replyWithId(m_server, id).value(QStringLiteral("result")).toObject();
  }

  bool finish() {
    m_server.process().closeWriteChannel();
    return m_server.waitForExit(15000) && m_server.exitCode() == 0;
  }

 private:
  ChildProcess m_server;
  int m_lastId = 1;
};

}  // namespace brevio::e2e
