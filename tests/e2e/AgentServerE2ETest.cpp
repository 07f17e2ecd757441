// `tavlin --mcp` as a coding agent starts it: a fresh home whose defaults
// name a vault, requests on standard input, answers on standard output.

#include "e2e/McpSession.h"
#include "e2e/Waiting.h"
#include "e2e/World.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace brevio::e2e {
namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write(bytes);
}

QByteArray json(const QJsonValue& value) {
  return value.isArray() ? QJsonDocument(value.toArray()).toJson() : QJsonDocument(value.toObject()).toJson();
}

// Built from pieces so no literal credential sits in the source.
const QString kToken = QStringLiteral("ghp_") + QStringLiteral("aB3").repeated(8);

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

TEST(E2EAgentServer, ReadsScreenFramesAndSharedNotesPlacedOnDiskWithSecretsRedacted) {
  World::Options options;
  options.display = false;
  options.audio = false;
  options.modelServer = false;
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  ASSERT_TRUE(world.writeDefaults());

  // What screen context left of a recording: two frames, one image, and the
  // marker naming the session being recorded.
  const QString screens = world.dataHome() + QStringLiteral("/Brevio/screens");
  const QString session = screens + QStringLiteral("/rec-20260304-1000");
  QImage shot(2560, 1440, QImage::Format_RGB32);
  shot.fill(QColor(30, 90, 160));
  QDir().mkpath(session);
  ASSERT_TRUE(shot.save(session + QStringLiteral("/f1.png")));
  QJsonArray frames;
  frames.append(QJsonObject{{"id", "f1"}, {"elapsed", 12.4}, {"observedAt", "2026-03-04T10:00:12Z"},
                            {"source", "Terminal"}, {"ocr", "export GITHUB_TOKEN=" + kToken},
                            {"description", "A terminal"}, {"describedBy", "model"}, {"file", "f1.png"}});
  frames.append(QJsonObject{{"id", "f2"}, {"elapsed", 75.0}, {"observedAt", "2026-03-04T10:01:15Z"},
                            {"source", "Browser"}, {"ocr", "Quarterly budget"}, {"description", ""},
                            {"describedBy", ""}, {"file", "missing.png"}});
  writeFile(session + QStringLiteral("/index.json"), QJsonDocument(frames).toJson());
  writeFile(screens + QStringLiteral("/.live"), "rec-20260304-1000\n");

  // What team sync left of two shared notes.
  const QString team = world.dataHome() + QStringLiteral("/Brevio/team-sync");
  writeFile(team + QStringLiteral("/state.json"), R"({"deviceId": "dev-self"})");
  writeFile(team + QStringLiteral("/device-names.json"), R"({"dev-ana": "Ana's laptop"})");
  QJsonArray entries;
  entries.append(QJsonObject{{"noteId", "n-budget"}, {"name", "Budget"}, {"version", "v2"},
                             {"authorDeviceId", "dev-ana"}, {"updatedAt", 795000000.0}, {"fileName", "n-budget.md"},
                             {"sharedAt", 794990000.0}});
  entries.append(QJsonObject{{"noteId", "n-offsite"}, {"name", "Offsite"}, {"version", "v1"},
                             {"authorDeviceId", "dev-self"}, {"updatedAt", 795100000.0},
                             {"fileName", "n-offsite.md"}});
  writeFile(team + QStringLiteral("/shared/index.json"), QJsonDocument(QJsonObject{{"entries", entries}}).toJson());
  writeFile(team + QStringLiteral("/shared/n-budget.md"),
            ("# Q3 budget review\n\nThe Q3 budget holds. Deploy key: " + kToken + "\n").toUtf8());
  writeFile(team + QStringLiteral("/shared/n-offsite.md"), "# Offsite plan\n\nVenue booked.\n");

  McpSession mcp(world);
  ASSERT_TRUE(mcp.start());

  const QJsonObject screen = mcp.call(QStringLiteral("get_screen"), {{"id", "live"}});
  ASSERT_FALSE(screen["isError"].toBool()) << json(screen).toStdString();
  const QJsonObject page = firstText(screen).toObject();
  EXPECT_EQ(page["recording"].toString(), QStringLiteral("rec-20260304-1000"));
  EXPECT_EQ(page["total_frames"].toInt(), 2);
  const QJsonArray shown = page["frames"].toArray();
  ASSERT_EQ(shown.size(), 2) << json(page).toStdString();
  EXPECT_EQ(shown[0]["at"].toString(), QStringLiteral("0:12"));
  EXPECT_EQ(shown[0]["text"].toString(), QStringLiteral("export GITHUB_TOKEN=[REDACTED: GitHub token]"));
  EXPECT_TRUE(shown[0]["image"].toBool());
  EXPECT_FALSE(shown[1]["image"].toBool());
  EXPECT_TRUE(page["hint"].toString().startsWith(QStringLiteral("Images are attached for the first 1 frames only")));
  const QJsonArray content = screen["content"].toArray();
  ASSERT_EQ(content.size(), 2);
  EXPECT_EQ(content[1]["type"].toString(), QStringLiteral("image"));
  EXPECT_EQ(content[1]["mimeType"].toString(), QStringLiteral("image/jpeg"));
  QImage attached;
  ASSERT_TRUE(attached.loadFromData(QByteArray::fromBase64(content[1]["data"].toString().toLatin1()), "JPEG"));
  EXPECT_EQ(attached.size(), QSize(1280, 720));
  EXPECT_FALSE(json(screen).contains(kToken.toUtf8()));

  const QJsonObject at = mcp.call(QStringLiteral("get_screen"), {{"id", "live"}, {"at_seconds", 5}});
  EXPECT_EQ(firstText(at)["hint"].toString(),
            QStringLiteral("No frame was on screen yet at that time; the first one is at 0:12."));
  const QJsonObject gone = mcp.call(QStringLiteral("get_screen"), {{"id", "processing/unknown"}});
  EXPECT_TRUE(gone["isError"].toBool());
  EXPECT_EQ(gone["content"][0]["text"].toString(), QStringLiteral("No screen frames were kept for this meeting."));

  const QJsonObject listed = mcp.call(QStringLiteral("shared_notes"), {});
  const QJsonArray notes = firstText(listed).toArray();
  ASSERT_EQ(notes.size(), 2) << json(listed).toStdString();
  EXPECT_EQ(notes[0]["id"].toString(), QStringLiteral("n-offsite"));
  EXPECT_TRUE(notes[0]["is_self"].toBool());
  EXPECT_EQ(notes[0]["date_source"].toString(), QStringLiteral("received"));
  EXPECT_EQ(notes[1]["author"].toString(), QStringLiteral("Ana's laptop"));
  EXPECT_EQ(notes[1]["title"].toString(), QStringLiteral("Q3 budget review"));
  EXPECT_EQ(notes[1]["date_source"].toString(), QStringLiteral("shared"));

  const QJsonObject searched = mcp.call(QStringLiteral("shared_notes"), {{"query", "budget   Q3"}});
  const QJsonArray found = firstText(searched).toArray();
  ASSERT_EQ(found.size(), 1);
  EXPECT_TRUE(found[0]["excerpt"].toString().contains(QStringLiteral("[REDACTED: GitHub token]")))
      << json(searched).toStdString();

  const QJsonObject read = mcp.call(QStringLiteral("get_shared_note"), {{"id", "n-budget"}});
  ASSERT_FALSE(read["isError"].toBool()) << json(read).toStdString();
  const QJsonObject shared = firstText(read).toObject();
  EXPECT_EQ(shared["note"]["version"].toString(), QStringLiteral("v2"));
  EXPECT_TRUE(shared["page"]["text"].toString().contains(QStringLiteral("Deploy key: [REDACTED: GitHub token]")));
  EXPECT_FALSE(json(read).contains(kToken.toUtf8()));
  const QJsonObject unknown = mcp.call(QStringLiteral("get_shared_note"), {{"id", "nope"}});
  EXPECT_EQ(unknown["content"][0]["text"].toString(),
            QStringLiteral("no shared note with id 'nope' (ids come from shared_notes)"));

  EXPECT_TRUE(mcp.finish());
}

// The installed coding agents, as stand-ins that keep their registrations as
// files: a stale registration of this program and one under its former name.
TEST(E2EAgentRegistration, LaunchPointsTheAgentsRegistrationsAtThisCopy) {
  World::Options options;
  options.audio = false;
  options.modelServer = false;
  World world(options);
  ASSERT_TRUE(world.ready()) << world.problem().toStdString();
  const QString bin = world.home() + QStringLiteral("/.local/bin");
  QDir().mkpath(bin);
  for (const char* tool : {"claude", "codex"}) {
    const QString path = bin + u'/' + QString::fromLatin1(tool);
    ASSERT_TRUE(QFile::copy(QStringLiteral(BREVIO_SOURCE_DIR "/tests/agent/fake-agent.sh"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  const QString fakes = world.home() + QStringLiteral("/.fake-agents");
  writeFile(fakes + QStringLiteral("/claude/servers/tavlin"), "/home/someone/Downloads/tavlin\n--mcp\n");
  writeFile(fakes + QStringLiteral("/codex/servers/brevio"), "/opt/brevio/bin/brevio\n--mcp\n");
  writeFile(fakes + QStringLiteral("/codex/servers/docs"), "/usr/bin/docs-server\n\n");

  ASSERT_TRUE(world.startApp());
  const QString defaultsFile = world.configHome() + QStringLiteral("/Brevio/defaults.json");
  const QString executable = QFileInfo(tavlinExecutable()).canonicalFilePath();
  const auto marker = [&](const char* tool) {
    QFile file(defaultsFile);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QJsonDocument::fromJson(file.readAll())
        .object()
        .value(QStringLiteral("agentRegistrationVerified.") + QString::fromLatin1(tool))
        .toString();
  };
  ASSERT_TRUE(waitUntil([&] { return !marker("claude").isEmpty() && !marker("codex").isEmpty(); }, 120000))
      << "the registrations were never verified; the log:\n" << world.appLog().toStdString();
  EXPECT_EQ(QFileInfo(marker("claude")).canonicalFilePath(), executable);
  EXPECT_EQ(marker("codex"), marker("claude"));

  const auto server = [&](const QString& tool, const QString& name) {
    QFile file(fakes + u'/' + tool + QStringLiteral("/servers/") + name);
    if (!file.open(QIODevice::ReadOnly)) return QStringList{};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
  };
  EXPECT_EQ(server(QStringLiteral("claude"), QStringLiteral("tavlin")), (QStringList{marker("claude"), "--mcp"}));
  EXPECT_EQ(server(QStringLiteral("codex"), QStringLiteral("tavlin")), (QStringList{marker("codex"), "--mcp"}));
  EXPECT_TRUE(server(QStringLiteral("codex"), QStringLiteral("brevio")).isEmpty());
  EXPECT_EQ(server(QStringLiteral("codex"), QStringLiteral("docs")), QStringList{"/usr/bin/docs-server"});
  world.stopApp();
}

}  // namespace
}  // namespace brevio::e2e
