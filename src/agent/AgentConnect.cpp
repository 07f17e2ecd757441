#include "agent/AgentConnect.h"

#include "agent/Graphemes.h"
#include "platform/core/HookWarning.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>

#include <qcoro/qcoroprocess.h>

#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>

namespace brevio::AgentConnect {

BREVIO_LOG_CATEGORY(lcAgentConnect, "AgentConnect")

namespace {

const QString kServerName = QStringLiteral("tavlin");
const QString kFormerServerName = QStringLiteral("brevio");
const QString kServerArgument = QStringLiteral("--mcp");
const QString kTimedOut = QStringLiteral("timed out");

QMutex g_markerMutex;
std::function<void()> g_connectedStepMarker;

void markConnectedStep() {
  std::function<void()> marker;
  {
    QMutexLocker lock(&g_markerMutex);
    marker = g_connectedStepMarker;
  }
  if (marker) marker();
  else warnUnsetHook("AgentConnect::setConnectedStepMarker");
}

// The user's own shell, so the profile that puts the agents on PATH is read.
// Accounts whose shell refuses to run commands fall back to the system shell.
QString userShell() {
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_shell) {
    const QString shell = QString::fromLocal8Bit(found->pw_shell);
    const QFileInfo info(shell);
    const QString name = info.fileName();
    if (info.isAbsolute() && info.isExecutable() && name != QLatin1String("nologin") && name != QLatin1String("false"))
      return shell;
  }
  return QStringLiteral("/bin/sh");
}

QString firstCharacters(const QString& text, qsizetype count) { return GraphemeText(text).mid(0, count); }

QString lastCharacters(const QString& text, qsizetype count) {
  const GraphemeText characters(text);
  return characters.mid(std::max<qsizetype>(0, characters.count() - count));
}

QString getCommand(Client client, const QString& name) { return commandWord(client) + QStringLiteral(" mcp get ") + name; }

bool isUpToDate(const Registration& registration, const QString& executable) {
  return registration.command == executable && registration.arguments == kServerArgument;
}

// Runs the steps in order; the first failure ends the repair.
QCoro::Task<std::optional<QString>> runSteps(Client client, const std::vector<RepairStep>& plan, QString executable,
                                             const Shell& shell) {
  for (const RepairStep step : plan) {
    switch (step) {
      case RepairStep::removeTavlin: {
        const QString line = removeCommand(client, kServerName);
        auto removedTask = shell.run(line);
        const CommandResult removed = co_await removedTask;
        if (!removed.succeeded) co_return QStringLiteral("remove tavlin: ") + lastCharacters(removed.output, 160);
        break;
      }
      case RepairStep::addTavlin: {
        const QString line = addCommand(client, executable);
        auto addedTask = shell.run(line);
        const CommandResult added = co_await addedTask;
        if (!added.succeeded) co_return QStringLiteral("add tavlin: ") + lastCharacters(added.output, 160);
        break;
      }
      case RepairStep::removeBrevio: {
        // The old registration goes only once the new one is known to work.
        const QString readLine = getCommand(client, kServerName);
        auto readBackTask = shell.run(readLine);
        const CommandResult readBack = co_await readBackTask;
        const auto registration = readBack.succeeded ? parseRegistration(readBack.output) : std::nullopt;
        if (!registration || !isUpToDate(*registration, executable)) {
          co_return QStringLiteral(
              "the new connection doesn't start this copy of Tavlin yet, so the connection from before the rename "
              "was left in place");
        }
        const QString removeLine = removeCommand(client, kFormerServerName);
        auto removedTask = shell.run(removeLine);
        const CommandResult removed = co_await removedTask;
        if (!removed.succeeded) co_return QStringLiteral("remove brevio: ") + lastCharacters(removed.output, 160);
        break;
      }
    }
  }
  co_return std::nullopt;
}

QString logRepairFailure(const QString& message, Client client) {
  qCCritical(lcAgentConnect).noquote() << commandWord(client) + QStringLiteral(" registration repair: ") + message;
  return message;
}

}  // namespace

QString commandWord(Client client) {
  return client == Client::claudeCode ? QStringLiteral("claude") : QStringLiteral("codex");
}

QString pathPrefix() {
  return QStringLiteral(
      "export PATH=\"$PATH:/usr/local/bin:$HOME/.local/bin:$HOME/.npm-global/bin:$HOME/.claude/local\"; ");
}

Shell Shell::user() { return Shell{userShell(), std::chrono::seconds(20), std::nullopt}; }

QCoro::Task<CommandResult> Shell::run(QString commandLine) const {
  QProcess process;
  process.setProgram(program);
  process.setArguments({QStringLiteral("-lc"), pathPrefix() + commandLine});
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setStandardInputFile(QProcess::nullDevice());
  if (environment) process.setEnvironment(*environment);
  // Its own process group, so the time limit ends what the shell started too.
  process.setChildProcessModifier([] { ::setpgid(0, 0); });
  auto coProcess = qCoro(process);
  auto starting = coProcess.start();
  const bool started = co_await starting;
  if (!started) co_return CommandResult{false, process.errorString()};
  auto finishing = coProcess.waitForFinished(timeLimit);
  const bool finished = co_await finishing;
  if (!finished && process.state() != QProcess::NotRunning) {
    const qint64 pid = process.processId();
    if (pid > 0) ::kill(-pid_t(pid), SIGTERM);
    co_return CommandResult{false, kTimedOut};
  }
  const QString output = QString::fromUtf8(process.readAll());
  const bool succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  co_return CommandResult{succeeded, output};
}

QString shellQuoted(const QString& text) {
  QString quoted = text;
  quoted.replace(u'\'', QStringLiteral("'\\''"));
  return u'\'' + quoted + u'\'';
}

QString addCommand(Client client, const QString& executable) {
  const QString head = client == Client::claudeCode ? QStringLiteral("claude mcp add -s user tavlin -- ")
                                                    : QStringLiteral("codex mcp add tavlin -- ");
  return head + shellQuoted(executable) + u' ' + kServerArgument;
}

QString removeCommand(Client client, const QString& name) {
  return (client == Client::claudeCode ? QStringLiteral("claude mcp remove -s user ")
                                       : QStringLiteral("codex mcp remove ")) +
         name;
}

QString defaultExecutablePath() { return QStringLiteral(BREVIO_INSTALLED_EXECUTABLE); }

QString setupCommand(Client client, const QString& runningExecutable) {
  return addCommand(client, runningExecutable.isEmpty() ? defaultExecutablePath() : runningExecutable);
}

QString setupJSON(const QString& command) {
  const QJsonObject server{{"command", command}, {"args", QJsonArray{kServerArgument}}};
  const QJsonObject root{{"mcpServers", QJsonObject{{kServerName, server}}}};
  // Keys come out sorted and slashes unescaped; four-space indentation is Qt's.
  return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented)).trimmed();
}

QCoro::Task<Status> status(Client client, Shell shell) {
  const QString word = commandWord(client);
  const QString lookUp = QStringLiteral("command -v ") + word;
  auto installedTask = shell.run(lookUp);
  const CommandResult installed = co_await installedTask;
  if (!installed.succeeded) co_return Status{Status::Kind::notInstalled, {}};
  const QString get = getCommand(client, kServerName);
  auto registeredTask = shell.run(get);
  const CommandResult registered = co_await registeredTask;
  if (registered.succeeded) {
    markConnectedStep();
    co_return Status{Status::Kind::connected, {}};
  }
  if (client == Client::codex) {
    const QString list = QStringLiteral("codex mcp list 2>/dev/null | grep -q '^tavlin\\b'");
    auto listedTask = shell.run(list);
    const CommandResult listed = co_await listedTask;
    if (listed.succeeded) {
      markConnectedStep();
      co_return Status{Status::Kind::connected, {}};
    }
  }
  co_return Status{Status::Kind::notConnected, {}};
}

std::optional<Registration> parseRegistration(const QString& output) {
  std::optional<QString> command;
  QString arguments;
  const auto trimBlanks = [](QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text[begin] == u' ' || text[begin] == u'\t')) ++begin;
    while (end > begin && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.mid(begin, end - begin);
  };
  for (const QStringView line : QStringView(output).split(u'\n', Qt::SkipEmptyParts)) {
    const QStringView trimmed = trimBlanks(line);
    if (trimmed.startsWith(u"command:", Qt::CaseInsensitive))
      command = trimBlanks(trimmed.mid(8)).toString();
    else if (trimmed.startsWith(u"args:", Qt::CaseInsensitive))
      arguments = trimBlanks(trimmed.mid(5)).toString();
  }
  if (!command || command->isEmpty()) return std::nullopt;
  return Registration{*command, arguments};
}

bool isOwnCommand(const QString& command) {
  // An installed executable of this program under its current or former name.
  static const QRegularExpression pattern(QStringLiteral("(?:^|/)(?:brevio|tavlin)$"));
  return pattern.match(command).hasMatch();
}

std::vector<RepairStep> repairPlan(const std::optional<Registration>& current,
                                   const std::optional<Registration>& previous, const QString& executable,
                                   bool force) {
  std::vector<RepairStep> plan;
  if (current && !isOwnCommand(current->command)) return plan;
  const bool previousIsOwn = previous && isOwnCommand(previous->command);
  if (current) {
    if (force || !isUpToDate(*current, executable)) plan = {RepairStep::removeTavlin, RepairStep::addTavlin};
  } else if (force || previousIsOwn) {
    plan = {RepairStep::addTavlin};
  }
  if (previousIsOwn) plan.push_back(RepairStep::removeBrevio);
  return plan;
}

QString verifiedKey(Client client) { return QStringLiteral("agentRegistrationVerified.") + commandWord(client); }

QCoro::Task<std::optional<QString>> repair(Client client, QString executable, bool force, Shell shell) {
  const QString word = commandWord(client);
  const QString lookUp = QStringLiteral("command -v ") + word;
  auto installedTask = shell.run(lookUp);
  const CommandResult installed = co_await installedTask;
  if (!installed.succeeded) co_return word + QStringLiteral(" is not installed");
  const QString getCurrent = getCommand(client, kServerName);
  auto currentTask = shell.run(getCurrent);
  const CommandResult current = co_await currentTask;
  const QString getPrevious = getCommand(client, kFormerServerName);
  auto previousTask = shell.run(getPrevious);
  const CommandResult previous = co_await previousTask;
  for (const CommandResult* read : {&current, &previous}) {
    if (read->succeeded) continue;
    // A client that cannot answer is not the same as one without the server.
    if (read->output == kTimedOut || read->output.contains(QLatin1String("unrecognized")) ||
        read->output.contains(QLatin1String("unexpected argument"))) {
      co_return logRepairFailure(
          QStringLiteral("could not read the registrations: ") + firstCharacters(read->output, 120), client);
    }
  }
  const auto currentRegistration = current.succeeded ? parseRegistration(current.output) : std::nullopt;
  const auto previousRegistration = previous.succeeded ? parseRegistration(previous.output) : std::nullopt;
  if ((current.succeeded && !currentRegistration) || (previous.succeeded && !previousRegistration))
    co_return logRepairFailure(QStringLiteral("a registration exists but shows no command"), client);
  const std::vector<RepairStep> plan = repairPlan(currentRegistration, previousRegistration, executable, force);
  if (force && currentRegistration && !isOwnCommand(currentRegistration->command))
    co_return logRepairFailure(QStringLiteral("an `tavlin` server you added yourself is in the way"), client);
  if (plan.empty()) co_return std::nullopt;
  auto failureTask = runSteps(client, plan, executable, shell);
  const std::optional<QString> failure = co_await failureTask;
  if (failure) co_return logRepairFailure(*failure, client);
  qCInfo(lcAgentConnect).noquote() << QStringLiteral("%1: registration now runs %2 (%3 steps)")
                                          .arg(word, executable)
                                          .arg(qsizetype(plan.size()));
  co_return std::nullopt;
}

QCoro::Task<Status> connect(Client client, QString executable, Shell shell) {
  const QString lookUp = QStringLiteral("command -v ") + commandWord(client);
  auto installedTask = shell.run(lookUp);
  const CommandResult installed = co_await installedTask;
  if (!installed.succeeded) co_return Status{Status::Kind::notInstalled, {}};
  auto failureTask = repair(client, executable, true, shell);
  const std::optional<QString> failure = co_await failureTask;
  if (failure) co_return Status::failed(*failure);
  UserDefaults::standard().set(verifiedKey(client), executable);
  markConnectedStep();
  co_return Status{Status::Kind::connected, {}};
}

QCoro::Task<void> repointRegistrations(QString executable, Shell shell) {
  for (const Client client : kClients) {
    if (UserDefaults::standard().string(verifiedKey(client)) == executable) continue;
    auto failureTask = repair(client, executable, false, shell);
    const std::optional<QString> failure = co_await failureTask;
    if (!failure) UserDefaults::standard().set(verifiedKey(client), executable);
  }
}

void setConnectedStepMarker(std::function<void()> marker) {
  QMutexLocker lock(&g_markerMutex);
  g_connectedStepMarker = std::move(marker);
}

}  // namespace brevio::AgentConnect
