#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace brevio {

// What a run does about the index.lock it finds in the vault's repository.
enum class IndexLockVerdict {
  proceed,  // none there, or one without a time
  wait,     // young, or a git process is running that may hold it
  remove,   // old, and no git runs: left by a git that died
};

// The rule for a lock last modified at `modified` (nullopt: no lock), at
// `now`. `gitRunning` is asked only for a lock old enough to be stale, since
// asking starts a process.
IndexLockVerdict indexLockVerdict(const std::optional<QDateTime>& modified, const QDateTime& now,
                                  const std::function<bool()>& gitRunning);

// Applies the rule to the vault's index.lock, removing a stale one: whether
// the run may go on. A stale lock that cannot be removed is logged.
bool indexLockCleared(const QString& vault);

// True when any process named exactly "git" runs.
bool gitProcessRunning();
void setGitProcessProbeForTesting(std::function<bool()> probe);

}  // namespace brevio
