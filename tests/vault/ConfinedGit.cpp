#include "ConfinedGit.h"

#include "platform/core/ProcessRunner.h"
#include "support/TestSupport.h"
#include "vault/GitConfinement.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace brevio::test {

ConfinedGit::Result ConfinedGit::run(const QString& vault, const QStringList& arguments, const QByteArray& standardInput) {
  ProcessRequest request;
  request.program = QStringLiteral("/usr/bin/git");
  request.arguments = arguments;
  request.workingDirectory = vault;
  request.standardInput = standardInput;
  QProcessEnvironment overrides;
  overrides.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
  overrides.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  request.environment = cleanEnvironment({QStringLiteral("GIT_")}, overrides);
  request.timeout = std::chrono::seconds(60);
  const auto confined = GitConfinement::confine(request, vault, arguments, GitConfinement::settingsAsWritten(vault));
  if (const auto& refused = confined->refusal()) return {false, *refused};
  EXPECT_TRUE(request.inChildBeforeStart) << "git would run unconfined";
  const ProcessResult result = ProcessRunner::system().run(request);
  return {result.succeeded(), QString::fromUtf8(result.standardOutput + result.standardError)};
}

NarrowTemporaryFolder::NarrowTemporaryFolder() : m_saved(qgetenv("TMPDIR")), m_wasSet(qEnvironmentVariableIsSet("TMPDIR")) {
  qputenv("TMPDIR", makeTempFolder(QStringLiteral("gittmp")).toUtf8());
}

NarrowTemporaryFolder::~NarrowTemporaryFolder() {
  if (m_wasSet) qputenv("TMPDIR", m_saved);
  else qunsetenv("TMPDIR");
}

OutsideScratch::OutsideScratch() : m_path(makeTempFolder(QStringLiteral("outside"))) {}

}  // namespace brevio::test
