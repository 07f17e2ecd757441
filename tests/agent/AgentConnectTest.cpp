// Registration of the agent server with the coding agents, against stand-in
// `claude` and `codex` tools that keep registrations as files and record
// every call they get.

#include "agent/AgentConnect.h"

#include "platform/core/UserDefaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <signal.h>

namespace brevio {
namespace {

using namespace AgentConnect;
using Kind = Status::Kind;

// The stand-in tool; its header says how it keeps state.
const QString kFakeAgent = QStringLiteral(BREVIO_SOURCE_DIR "/tests/agent/fake-agent.sh");

const QString kExecutable = QStringLiteral("/opt/tavlin/bin/tavlin");

class FakeAgents : public testing::Test {
 protected:
  void SetUp() override {
    for (const Client client : kClients) UserDefaults::standard().remove(verifiedKey(client));
    setConnectedStepMarker([this] { ++markedSteps; });
  }
  void TearDown() override { setConnectedStepMarker({}); }

  void install(Client client) {
    const QString bin = home + QStringLiteral("/.local/bin");
    QDir().mkpath(bin);
    const QString path = bin + u'/' + commandWord(client);
    ASSERT_TRUE(QFile::copy(kFakeAgent, path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString state(Client client) const { return home + "/.fake-agents/" + commandWord(client); }
  void flag(Client client, const QString& name) {
    QDir().mkpath(state(client));
    QFile file(state(client) + u'/' + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  void registerServer(Client client, const QString& name, const QString& command,
                      const std::optional<QString>& arguments = QStringLiteral("--mcp")) {
    QDir().mkpath(state(client) + "/servers");
    QFile file(state(client) + "/servers/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write((command + u'\n' + (arguments ? *arguments + u'\n' : QString())).toUtf8());
  }
  // The server's command and arguments lines, or none.
  std::optional<QStringList> server(Client client, const QString& name) const {
    QFile file(state(client) + "/servers/" + name);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }
  // Every call's arguments after "mcp", "get"/"add"/… first.
  QList<QStringList> calls(Client client) const {
    QList<QStringList> out;
    QFile file(state(client) + "/calls");
    if (!file.open(QIODevice::ReadOnly)) return out;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) {
      QStringList arguments = line.split(QChar(0x1F));
      arguments.removeFirst();
      out.append(arguments);
    }
    return out;
  }
  QStringList subcommands(Client client) const {
    QStringList out;
    for (const QStringList& call : calls(client)) out.append(call.mid(1, 1).join(QString()) + u' ' + call.last());
    return out;
  }
  void clearCalls(Client client) { QFile::remove(state(client) + "/calls"); }

  Shell shell(std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    return Shell{Shell::user().program, limit,
                 QStringList{"HOME=" + home, QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("LANG=C.UTF-8")}};
  }
  std::optional<QString> storedMarker(Client client) const {
    return UserDefaults::standard().string(verifiedKey(client));
  }

  QString home = test::makeTempFolder(QStringLiteral("agent-home"));
  int markedSteps = 0;
};

TEST_F(FakeAgents, TheShellReportsExitStatusMergedOutputAndInvalidBytes) {
  const Shell sh = shell();
  const CommandResult quiet = QCoro::waitFor(sh.run(QStringLiteral("true")));
  EXPECT_TRUE(quiet.succeeded);
  EXPECT_EQ(quiet.output, QString());
  const CommandResult mixed = QCoro::waitFor(sh.run(QStringLiteral("echo one; echo two >&2; echo three; exit 3")));
  EXPECT_FALSE(mixed.succeeded);
  EXPECT_EQ(mixed.output, QStringLiteral("one\ntwo\nthree\n"));
  const CommandResult bytes = QCoro::waitFor(sh.run(QStringLiteral("printf 'ok\\377\\376 done'")));
  EXPECT_TRUE(bytes.succeeded);
  EXPECT_TRUE(bytes.output.startsWith(QStringLiteral("ok"))) << bytes.output.toStdString();
  EXPECT_TRUE(bytes.output.endsWith(QStringLiteral(" done")));
  EXPECT_TRUE(bytes.output.contains(QChar(0xFFFD)));
  // The agents' per-user install folders are on PATH even when the profile
  // does not put them there.
  install(Client::claudeCode);
  EXPECT_TRUE(QCoro::waitFor(sh.run(QStringLiteral("command -v claude"))).succeeded);
}

TEST_F(FakeAgents, ACommandPastTheLimitIsEndedAndReportsTimedOut) {
  install(Client::claudeCode);
  flag(Client::claudeCode, QStringLiteral("hang-get"));
  const CommandResult result =
      QCoro::waitFor(shell(std::chrono::milliseconds(1500)).run(QStringLiteral("claude mcp get tavlin")));
  EXPECT_FALSE(result.succeeded);
  EXPECT_EQ(result.output, QStringLiteral("timed out"));
  QFile pidFile(state(Client::claudeCode) + "/hung-pid");
  ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
  const pid_t hung = pid_t(pidFile.readAll().trimmed().toLongLong());
  ASSERT_GT(hung, 0);
  // The whole command ends, not only the shell around it.
  const auto gone = [hung] {
    QFile status(QStringLiteral("/proc/%1/status").arg(hung));
    return !status.open(QIODevice::ReadOnly) || status.readAll().contains("State:\tZ");
  };
  // Bounded far above what a loaded machine takes to end it.
  for (int i = 0; i < 1200 && !gone(); ++i) QThread::msleep(100);
  EXPECT_TRUE(gone());
}

TEST(AgentSetupTexts, QuoteThePathAsOneArgumentAndWriteTheJsonBlock) {
  EXPECT_EQ(addCommand(Client::codex, QStringLiteral("/usr/bin/tavlin")),
            QStringLiteral("codex mcp add tavlin -- '/usr/bin/tavlin' --mcp"));
  EXPECT_EQ(addCommand(Client::claudeCode, QStringLiteral("/a b/it's $x \"q\"/tavlin")),
            QStringLiteral("claude mcp add -s user tavlin -- '/a b/it'\\''s $x \"q\"/tavlin' --mcp"));
  EXPECT_TRUE(setupCommand(Client::codex).endsWith(QStringLiteral("/bin/tavlin' --mcp")));
  EXPECT_EQ(setupCommand(Client::codex, QStringLiteral("/x/tavlin")), addCommand(Client::codex, "/x/tavlin"));
  const QString json = setupJSON(QStringLiteral("/usr/local/bin/tavlin"));
  EXPECT_TRUE(json.contains(QStringLiteral("\"command\": \"/usr/local/bin/tavlin\""))) << json.toStdString();
  EXPECT_LT(json.indexOf(QStringLiteral("\"args\"")), json.indexOf(QStringLiteral("\"command\"")));
  EXPECT_TRUE(json.contains(QStringLiteral("\"mcpServers\"")));
  EXPECT_TRUE(json.contains(QStringLiteral("\"tavlin\"")));
}

TEST(AgentRegistrationParse, ReadsCommandAndArgumentLinesInAnyCase) {
  const auto parsed = parseRegistration("tavlin:\n  Type: stdio\n\tCommand:  /usr/bin/tavlin \n  ARGS: --mcp\n");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->command, QStringLiteral("/usr/bin/tavlin"));
  EXPECT_EQ(parsed->arguments, QStringLiteral("--mcp"));
  EXPECT_EQ(parseRegistration("command: /a\nargs: x\ncommand: /b\n")->command, QStringLiteral("/b"));
  EXPECT_EQ(parseRegistration("command: /a\n")->arguments, QString());
  EXPECT_FALSE(parseRegistration("command:\nargs: --mcp\n"));
  EXPECT_FALSE(parseRegistration("No MCP server found\n"));
}

TEST(AgentRepairPlan, FollowsWhoOwnsEachRegistration) {
  using Step = RepairStep;
  const Registration upToDate{kExecutable, "--mcp"};
  const Registration elsewhere{"/home/u/old/tavlin", "--mcp"};
  const Registration noArguments{kExecutable, ""};
  const Registration users{"/usr/bin/node", "server.js"};
  const Registration former{"/opt/brevio/bin/brevio", "--mcp"};
  struct Case {
    std::optional<Registration> current, previous;
    bool force;
    std::vector<Step> plan;
  };
  const std::vector<Case> cases{
      {users, former, true, {}},
      {users, former, false, {}},
      {upToDate, std::nullopt, false, {}},
      {upToDate, std::nullopt, true, {Step::removeTavlin, Step::addTavlin}},
      {elsewhere, std::nullopt, false, {Step::removeTavlin, Step::addTavlin}},
      {noArguments, std::nullopt, false, {Step::removeTavlin, Step::addTavlin}},
      {std::nullopt, std::nullopt, false, {}},
      {std::nullopt, std::nullopt, true, {Step::addTavlin}},
      {std::nullopt, former, false, {Step::addTavlin, Step::removeBrevio}},
      {std::nullopt, users, false, {}},
      {upToDate, former, false, {Step::removeBrevio}},
      {upToDate, users, true, {Step::removeTavlin, Step::addTavlin}},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(repairPlan(cases[i].current, cases[i].previous, kExecutable, cases[i].force), cases[i].plan) << i;
}

TEST_F(FakeAgents, StatusTellsInstalledConnectedAndCodexListRegistrations) {
  EXPECT_EQ(QCoro::waitFor(status(Client::claudeCode, shell())).kind, Kind::notInstalled);
  EXPECT_TRUE(calls(Client::claudeCode).isEmpty());

  install(Client::claudeCode);
  EXPECT_EQ(QCoro::waitFor(status(Client::claudeCode, shell())).kind, Kind::notConnected);
  EXPECT_EQ(markedSteps, 0);
  registerServer(Client::claudeCode, "tavlin", kExecutable);
  EXPECT_EQ(QCoro::waitFor(status(Client::claudeCode, shell())).kind, Kind::connected);
  EXPECT_EQ(markedSteps, 1);

  install(Client::codex);
  flag(Client::codex, QStringLiteral("fail-get"));
  registerServer(Client::codex, "tavlin2", kExecutable);
  EXPECT_EQ(QCoro::waitFor(status(Client::codex, shell())).kind, Kind::notConnected);
  registerServer(Client::codex, "tavlin", kExecutable);
  EXPECT_EQ(QCoro::waitFor(status(Client::codex, shell())).kind, Kind::connected);
  EXPECT_EQ(markedSteps, 2);
}

TEST_F(FakeAgents, ConnectAddsAPathWithQuotesAndShellCharactersAsOneArgument) {
  install(Client::claudeCode);
  const QString odd = home + QStringLiteral("/it's a $HOME `id` \"copy\"/tavlin");
  const Status result = QCoro::waitFor(connect(Client::claudeCode, odd, shell()));
  EXPECT_EQ(result, (Status{Kind::connected, {}}));
  const QList<QStringList> made = calls(Client::claudeCode);
  ASSERT_EQ(made.size(), 3);  // get tavlin, get brevio, add
  EXPECT_EQ(made[2], (QStringList{"mcp", "add", "-s", "user", "tavlin", "--", odd, "--mcp"}));
  EXPECT_EQ(server(Client::claudeCode, "tavlin"), (QStringList{odd, "--mcp"}));
  EXPECT_EQ(storedMarker(Client::claudeCode), odd);
  EXPECT_EQ(markedSteps, 1);
}

TEST_F(FakeAgents, LaunchRepairLeavesClientsWithoutRegistrationsAloneAndRemembersThePath) {
  install(Client::claudeCode);
  install(Client::codex);
  QCoro::waitFor(repointRegistrations(kExecutable, shell()));
  EXPECT_EQ(subcommands(Client::claudeCode), (QStringList{"get tavlin", "get brevio"}));
  EXPECT_EQ(subcommands(Client::codex), (QStringList{"get tavlin", "get brevio"}));
  EXPECT_EQ(storedMarker(Client::claudeCode), kExecutable);
  EXPECT_EQ(storedMarker(Client::codex), kExecutable);
  EXPECT_EQ(markedSteps, 0);

  // The marker for this path skips the client entirely next time.
  clearCalls(Client::claudeCode);
  QCoro::waitFor(repointRegistrations(kExecutable, shell()));
  EXPECT_TRUE(calls(Client::claudeCode).isEmpty());
}

TEST_F(FakeAgents, LaunchRepairMovesOwnRegistrationsToThisCopyAndRetiresTheFormerName) {
  install(Client::claudeCode);
  install(Client::codex);
  registerServer(Client::claudeCode, "tavlin", "/home/u/Downloads/tavlin", QStringLiteral("--mcp"));
  registerServer(Client::codex, "brevio", "/opt/brevio/bin/brevio");
  QCoro::waitFor(repointRegistrations(kExecutable, shell()));
  EXPECT_EQ(subcommands(Client::claudeCode), (QStringList{"get tavlin", "get brevio", "remove tavlin", "add --mcp"}));
  EXPECT_EQ(server(Client::claudeCode, "tavlin"), (QStringList{kExecutable, "--mcp"}));
  EXPECT_EQ(subcommands(Client::codex),
            (QStringList{"get tavlin", "get brevio", "add --mcp", "get tavlin", "remove brevio"}));
  EXPECT_EQ(calls(Client::codex)[2], (QStringList{"mcp", "add", "tavlin", "--", kExecutable, "--mcp"}));
  EXPECT_FALSE(server(Client::codex, "brevio"));
  EXPECT_EQ(storedMarker(Client::codex), kExecutable);
}

TEST_F(FakeAgents, AServerTheUserAddedIsNeverTouched) {
  install(Client::claudeCode);
  registerServer(Client::claudeCode, "tavlin", "/usr/bin/node", QStringLiteral("my-server.js"));
  registerServer(Client::claudeCode, "brevio", "/opt/brevio/bin/brevio");
  const Status result = QCoro::waitFor(connect(Client::claudeCode, kExecutable, shell()));
  EXPECT_EQ(result, Status::failed(QStringLiteral("an `tavlin` server you added yourself is in the way")));
  EXPECT_FALSE(storedMarker(Client::claudeCode));
  QCoro::waitFor(repointRegistrations(kExecutable, shell()));
  EXPECT_EQ(storedMarker(Client::claudeCode), kExecutable);
  EXPECT_EQ(subcommands(Client::claudeCode), (QStringList{"get tavlin", "get brevio", "get tavlin", "get brevio"}));
  EXPECT_EQ(server(Client::claudeCode, "tavlin"), (QStringList{"/usr/bin/node", "my-server.js"}));
  EXPECT_TRUE(server(Client::claudeCode, "brevio"));
}

TEST_F(FakeAgents, RepairFailuresSayWhatWentWrongAndChangeNothingFurther) {
  install(Client::claudeCode);
  EXPECT_EQ(QCoro::waitFor(repair(Client::codex, kExecutable, true, shell())), QStringLiteral("codex is not installed"));

  flag(Client::claudeCode, QStringLiteral("unknown-get"));
  const auto unreadable = QCoro::waitFor(repair(Client::claudeCode, kExecutable, true, shell()));
  EXPECT_EQ(unreadable, QStringLiteral("could not read the registrations: error: unrecognized subcommand 'get'\n"));
  QFile::remove(state(Client::claudeCode) + "/unknown-get");

  // The add goes to a path the client then reports differently: the former
  // registration must stay.
  registerServer(Client::claudeCode, "brevio", "/opt/brevio/bin/brevio");
  flag(Client::claudeCode, QStringLiteral("mangle-add"));
  const auto mismatch = QCoro::waitFor(repair(Client::claudeCode, kExecutable, false, shell()));
  EXPECT_EQ(mismatch, QStringLiteral("the new connection doesn't start this copy of Tavlin yet, so the connection from "
                                     "before the rename was left in place"));
  EXPECT_TRUE(server(Client::claudeCode, "brevio"));
  QFile::remove(state(Client::claudeCode) + "/mangle-add");
  QFile::remove(state(Client::claudeCode) + "/servers/tavlin");

  flag(Client::claudeCode, QStringLiteral("fail-add"));
  const Status failed = QCoro::waitFor(connect(Client::claudeCode, kExecutable, shell()));
  EXPECT_EQ(failed, Status::failed(QStringLiteral("add tavlin: could not write the configuration: disk full\n")));
  EXPECT_FALSE(storedMarker(Client::claudeCode));
}

TEST_F(FakeAgents, AnAddPastTheLimitFailsAsTimedOut) {
  install(Client::codex);
  flag(Client::codex, QStringLiteral("hang-add"));
  const Status result = QCoro::waitFor(connect(Client::codex, kExecutable, shell(std::chrono::milliseconds(1500))));
  EXPECT_EQ(result, Status::failed(QStringLiteral("add tavlin: timed out")));
}

}  // namespace
}  // namespace brevio
