// `tavlin --mcp` as a coding agent starts it: a fresh home whose defaults
// name a vault, requests on standard input, answers on standard output.

#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

QJsonObject replyWithId(ChildProcess& server, int id, int timeoutMs = 30000) {
  QJsonObject found;
  QByteArray buffer;
  waitUntil(
      [&] {
        buffer += server.process().readAllStandardOutput();
        for (const QByteArray& line : buffer.split('\n')) {
          const QJsonObject message = QJsonDocument::fromJson(line).object();
          if (message.value(QStringLiteral("id")).toInt(-1) == id) {
            found = message;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return found;
}

void send(ChildProcess& server, const QJsonObject& message) {
  server.process().write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
}

TEST(E2EAgentServer, AnswersInitializeAndListsRecentMeetingsOfTheVault) {
  World::Options options;
  options.display = false;
  options.audio = false;
  options.modelServer = false;
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString note = world.vault() + QStringLiteral("/meetings/2026/03/2026-03-04-1000-budget-review.md");
  QDir().mkpath(QFileInfo(note).absolutePath());
  QFile file(note);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("---\ntitle: \"Budget review\"\ndate: 2026-03-04T10:00:00Z\nsummary: \"The budget holds.\"\n"
             "tags: [meeting]\nattendees: [Ana]\n---\n\n## Summary\n\nThe budget holds.\n\n## Transcript\n\n"
             "[0:03] You: Does the budget hold?\n[0:07] Ana: It holds.\n");
  file.close();
  ASSERT_TRUE(world.writeDefaults());

  // The agent server's own output is its standard output; the log file gets
  // only what it writes on standard error.
  ChildProcess::Options serverOptions{tavlinExecutable(), {QStringLiteral("--mcp")}, world.environment(), world.home(),
                                      {}};
  serverOptions.keepStdin = true;
  ChildProcess server(serverOptions);
  server.process().setStandardErrorFile(world.outputFolder() + QStringLiteral("/mcp-stderr.log"));
  ASSERT_TRUE(server.start());

  send(server, {{"jsonrpc", "2.0"},
                {"id", 1},
                {"method", "initialize"},
                {"params", QJsonObject{{"protocolVersion", "2025-06-18"},
                                       {"capabilities", QJsonObject{}},
                                       {"clientInfo", QJsonObject{{"name", "e2e"}, {"version", "1"}}}}}});
  const QJsonObject initialized = replyWithId(server, 1);
  ASSERT_TRUE(initialized.contains(QStringLiteral("result"))) << QJsonDocument(initialized).toJson().toStdString();
  EXPECT_EQ(initialized["result"]["serverInfo"]["name"].toString(), QStringLiteral("Tavlin"));
  EXPECT_EQ(initialized["result"]["protocolVersion"].toString(), QStringLiteral("2025-06-18"));
  send(server, {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});

  send(server, {{"jsonrpc", "2.0"},
                {"id", 2},
                {"method", "tools/call"},
                {"params", QJsonObject{{"name", "recent_meetings"}, {"arguments", QJsonObject{}}}}});
  const QJsonObject listed = replyWithId(server, 2);
  ASSERT_TRUE(listed.contains(QStringLiteral("result"))) << QJsonDocument(listed).toJson().toStdString();
  EXPECT_FALSE(listed["result"]["isError"].toBool());
  const QJsonArray meetings =
      QJsonDocument::fromJson(listed["result"]["content"][0]["text"].toString().toUtf8()).array();
  ASSERT_EQ(meetings.size(), 1) << QJsonDocument(listed).toJson().toStdString();
  EXPECT_EQ(meetings[0]["id"].toString(), QStringLiteral("meetings/2026/03/2026-03-04-1000-budget-review.md"));
  EXPECT_EQ(meetings[0]["title"].toString(), QStringLiteral("Budget review"));
  EXPECT_EQ(meetings[0]["summary"].toString(), QStringLiteral("The budget holds."));

  server.process().closeWriteChannel();
  ASSERT_TRUE(server.waitForExit(15000));
  EXPECT_EQ(server.exitCode(), 0);
}

}  // namespace
}  // namespace brevio::e2e
