#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace brevio {

// A vault-relative path as git names it: its bytes, which need not be UTF-8
// (a note unpacked from another system's archive); never decoded and
// encoded again on the way to git, which would name another file.
using GitPath = QByteArray;

GitPath gitPathOf(const QString& path);
QSet<GitPath> gitPathsOf(const QStringList& paths);

// Whether the path reads as text, and so can be one of git's arguments.
bool isText(const GitPath& path);

// Whether a path given to a commit names something inside the vault.
bool isVaultRelative(const QString& path);

// The paths `git status --porcelain -z` lists as changed, each by its bytes;
// a rename's old path too, since its deletion is committed with it.
QList<GitPath> changedPathsOfStatus(const QByteArray& status);

// Paths that did not commit wait here, per vault, and go with the next run.
void addPending(const QString& vault, const QSet<GitPath>& paths);
QSet<GitPath> takePending(const QString& vault);
// The vault's waiting paths, decoded and sorted.
QStringList pendingPathsOf(const QString& vault);

// The first run of the process also commits what the vault holds uncommitted
// (left by an earlier run, or written by someone else): true for that run
// only, and again for the run after sweepAgain().
bool claimTheSweep();
void sweepAgain();

void resetPendingPathsForTesting();

}  // namespace brevio
