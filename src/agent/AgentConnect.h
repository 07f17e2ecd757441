#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace brevio {

// Registration of this program's agent server ("tavlin", started with
// "--mcp") with the command-line coding agents. Their configuration is never
// edited here: everything goes through each agent's own `mcp` commands, run
// in the user's login shell, and only their exit status and output are read.
namespace AgentConnect {

enum class Client { claudeCode, codex };
inline constexpr Client kClients[] = {Client::claudeCode, Client::codex};

// "claude" or "codex": the start of its commands and of its log lines.
QString commandWord(Client client);

struct Status {
  enum class Kind { failed, checking, notInstalled, notConnected, connected };
  Kind kind = Kind::checking;
  QString message;  // why, for `failed` only

  static Status failed(QString message) { return {Kind::failed, std::move(message)}; }
  bool operator==(const Status& other) const {
    return kind == other.kind && (kind != Kind::failed || message == other.message);
  }
};

struct CommandResult {
  bool succeeded = false;  // ran to its end within the limit and exited 0
  QString output;          // standard output and error as they arrived, or why there is none
};

// Runs one command line in the user's login shell with the agents' usual
// install folders added to PATH, ends it after the time limit and reports
// "timed out" then.
struct Shell {
  QString program;  // the user's shell from the password database, else /bin/sh
  std::chrono::milliseconds timeLimit{std::chrono::seconds(20)};
  // The child's environment; none inherits this process's.
  std::optional<QStringList> environment;

  static Shell user();
  QCoro::Task<CommandResult> run(QString commandLine) const;
};

// What is put before every command line so agents installed per user are found.
QString pathPrefix();

// `text` as one argument for the shell: single-quoted, each single quote
// written as '\''.
QString shellQuoted(const QString& text);

// The add command for `executable`, quoted for the shell.
QString addCommand(Client client, const QString& executable);
QString removeCommand(Client client, const QString& name);
// The installed executable's path, for when the running one reports none.
QString defaultExecutablePath();
// The command a user can paste into a terminal to register this copy by hand.
QString setupCommand(Client client, const QString& runningExecutable = {});
// The JSON block for clients configured through a JSON file; empty on failure.
QString setupJSON(const QString& command);

// notInstalled, notConnected or connected; marks the welcome step when connected.
QCoro::Task<Status> status(Client client, Shell shell = Shell::user());

// --- Repair: making each client's "tavlin" server start this copy.

struct Registration {
  QString command;  // never empty
  QString arguments;
};
// The "command:" and "args:" lines of an `mcp get`; none without a command.
std::optional<Registration> parseRegistration(const QString& output);

// Whether a registration's command starts some copy of this program, under
// its current or its former name.
bool isOwnCommand(const QString& command);

enum class RepairStep { removeTavlin, addTavlin, removeBrevio };
std::vector<RepairStep> repairPlan(const std::optional<Registration>& current,
                                   const std::optional<Registration>& previous, const QString& executable, bool force);

// The user-defaults key remembering the path last repaired for a client.
QString verifiedKey(Client client);

// Nothing on success, else a short failure message.
QCoro::Task<std::optional<QString>> repair(Client client, QString executable, bool force, Shell shell = Shell::user());
// The settings window's connect action: notInstalled, failed or connected.
QCoro::Task<Status> connect(Client client, QString executable, Shell shell = Shell::user());
// At launch: points existing registrations of both clients at `executable`,
// skipping a client already repaired for this path.
QCoro::Task<void> repointRegistrations(QString executable, Shell shell = Shell::user());

// Set by the application: marks the welcome checklist's "connect an agent"
// step done. Called whenever a client is found or made connected.
void setConnectedStepMarker(std::function<void()> marker);

}  // namespace AgentConnect
}  // namespace brevio
