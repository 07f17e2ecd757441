#pragma once

#include "vault/CheckedGit.h"
#include "vault/VaultGit.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>

namespace brevio {

// A git command of the vault that finishes what a sync brought (a rebase).
inline constexpr std::chrono::seconds kSyncTimeout{20};

// How long a fetch or push may go on without moving a byte (on git's own
// progress, or into a repository of this computer) before it is stopped: a
// slow connection that keeps moving is never cut for its total time.
std::chrono::milliseconds stallBound();
void setStallBound(std::chrono::milliseconds bound);

// The most refs a fetch may write (a loose ref and a reflog each): far more
// branches and tags than a notes folder has.
inline constexpr qsizetype kFetchRefs = 10000;

// The most a fetch may bring, in bytes (VaultGit::setFetchByteLimit()).
void setFetchByteBound(qint64 bytes);
qint64 fetchByteBound();

// Why a fetch or push was stopped before git ended it.
enum class CutShort { no, tooLarge, tooManyRefs, gaveWay, stalled };

struct NetworkResult {
  VaultGit::RunResult result;
  CutShort cut = CutShort::no;
};

// A fetch (`receives`) or push: bounded by its progress (stallBound()) and,
// for what it receives, in bytes and refs; it gives way to a run waiting on the queue once it has had
// its grace. The temporaries, quarantines and locks it leaves when it does not
// succeed are removed, here and on the far side; never a ref.
NetworkResult runNetworkCommand(CheckedGit& git, const QStringList& arguments, bool receives);

// The file inside .git that notes, while a fetch or push runs, what the
// repositories it reaches held before; one left behind is of a command
// killed with the app.
inline constexpr char kNetworkRunLedger[] = "brevio-network-run";

// Removes what a fetch or push killed with the app left, here and on the far
// side, by the ledger it left (nothing without one), and the ledger.
void removeWhatAnInterruptedNetworkRunLeft(const QString& vault);

// git's output without its progress meters, which a fetch or push is run
// with to tell that it moves.
QString withoutProgress(const QString& output);

// Whether the sync goes on after a fetch or push that was cut short; logs why not.
bool goesOnAfter(const NetworkResult& network, const QString& remote);

}  // namespace brevio
