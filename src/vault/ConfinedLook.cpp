#include "vault/ConfinedLook.h"

#include "vault/GitConfinement.h"
#include "vault/GitLayers.h"
#include "vault/StandInProgram.h"

#include "platform/core/ContainedChild.h"
#include "platform/core/ElfInterpreter.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>
#include <memory>

namespace brevio {

namespace {

QString configHome() {
  return qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME") ? QDir::homePath() + QStringLiteral("/.config")
                                                        : qEnvironmentVariable("XDG_CONFIG_HOME");
}

std::atomic<std::chrono::milliseconds::rep> deadlineMs{8000};

}  // namespace

std::chrono::milliseconds lookDeadline() { return std::chrono::milliseconds(deadlineMs.load()); }

void setLookDeadline(std::chrono::milliseconds deadline) { deadlineMs = deadline.count(); }

QString lookNotAnswered(const QString& asked) { return asked + QStringLiteral(" did not answer in time"); }

ConfinementRules lookRules() {
  ConfinementRules rules;
  const QString git = QStringLiteral("/usr/bin/git");
  const QString shell = QStringLiteral("/bin/sh");
  rules.executables << git << shell << standInProgram();
  if (const QString execPath = GitConfinement::gitExecPath(); !execPath.isEmpty()) rules.executables << execPath;
  if (const auto loader = elfInterpreter(git)) rules.executables << *loader;
  if (const auto loader = elfInterpreter(QFileInfo(shell).canonicalFilePath())) rules.executables << *loader;
  if (const QString ssh = QStandardPaths::findExecutable(QStringLiteral("ssh")); !ssh.isEmpty()) rules.executables << ssh;
  const QString home = QDir::homePath();
  rules.readable << QStringLiteral("/usr") << QStringLiteral("/bin") << QStringLiteral("/sbin") << QStringLiteral("/lib")
                 << QStringLiteral("/lib32") << QStringLiteral("/lib64") << QStringLiteral("/etc")
                 << QStringLiteral("/dev/null") << QStringLiteral("/dev/urandom") << home + QStringLiteral("/.gitconfig")
                 << configHome() + QStringLiteral("/git") << home + QStringLiteral("/.ssh");
  rules.writable << QStringLiteral("/dev/null");
  return rules;
}

ProcessResult runConfinedLook(ProcessRequest request, ConfinementRules rules) {
  request.timeout = std::min(request.timeout, lookDeadline());
  ContainedChild::Plan plan;
  if (LandlockRuleset::kernelAbi() > 0 && !gitConfinementSwitchedOff()) {
    const LandlockRuleset::Built built = LandlockRuleset::build(rules);
    if (!built.ruleset) {
      ProcessResult refused;
      refused.errorString = QStringLiteral("the kernel's confinement for it could not be set up (") + built.problem +
                            QStringLiteral(")");
      return refused;
    }
    plan.ruleset = built.ruleset;
  }
  // A reaper even without Landlock: the look ends with the app.
  auto child = std::make_shared<const ContainedChild>(std::move(plan));
  request.inChildBeforeStart = [child] { child->enterInChild(); };
  return ProcessRunner::system().run(request);
}

}  // namespace brevio
