#include "vault/StaleIndexLock.h"

#include "vault/VaultGit.h"
#include "vault/VaultGitShared.h"

#include "platform/core/Clock.h"
#include "platform/core/ProcessRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>

namespace brevio {

namespace {

using namespace std::chrono_literals;

// Far longer than any commit of a few notes holds the index.
constexpr qint64 kStaleLockSeconds = 300;
const QString kPgrep = QStringLiteral("/usr/bin/pgrep");

struct Probe {
  QMutex mutex;
  std::function<bool()> probe;
};

Probe& processProbe() {
  static Probe* instance = new Probe;
  return *instance;
}

}  // namespace

IndexLockVerdict indexLockVerdict(const std::optional<QDateTime>& modified, const QDateTime& now,
                                  const std::function<bool()>& gitRunning) {
  if (!modified || !modified->isValid()) return IndexLockVerdict::proceed;
  if (modified->secsTo(now) <= kStaleLockSeconds || gitRunning()) return IndexLockVerdict::wait;
  return IndexLockVerdict::remove;
}

bool indexLockCleared(const QString& vault) {
  const QString lock = gitDirOf(vault) + QStringLiteral("/index.lock");
  const QFileInfo info(lock);
  const std::optional<QDateTime> modified = info.exists() ? std::optional(info.lastModified()) : std::nullopt;
  switch (indexLockVerdict(modified, Clock::shared().now(), gitProcessRunning)) {
    case IndexLockVerdict::proceed: return true;
    case IndexLockVerdict::wait: return false;
    case IndexLockVerdict::remove: break;
  }
  QFile::remove(lock);
  if (!existsAt(lock)) return true;
  qCCritical(lcVaultGit).noquote()
      << "stale index.lock could not be removed — no note will commit until it's cleared by hand";
  return false;
}

bool gitProcessRunning() {
  std::function<bool()> probe;
  {
    QMutexLocker lock(&processProbe().mutex);
    probe = processProbe().probe;
  }
  if (probe) return probe();
  ProcessRequest request;
  request.program = kPgrep;
  request.arguments = {QStringLiteral("-x"), QStringLiteral("git")};
  request.timeout = 2s;
  const ProcessResult result = ProcessRunner::system().run(request);
  if (!result.started) return false;
  if (result.timedOut) return true;
  return !result.crashed && result.exitCode == 0;
}

void setGitProcessProbeForTesting(std::function<bool()> probe) {
  QMutexLocker lock(&processProbe().mutex);
  processProbe().probe = std::move(probe);
}

}  // namespace brevio
