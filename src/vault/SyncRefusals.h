#pragma once

#include "vault/CheckedGit.h"
#include "vault/SyncConsent.h"

#include <QString>

#include <optional>

namespace brevio {

// Why a run of the vault stops, logged and counted, and told to the user once
// (VaultGit::kRepositoryRefused) until a run meets no refusal; with it goes
// what the user may allow to end it, where that is theirs to allow.
void refuseRun(const QString& refusal, const std::optional<SyncConsent>& consent = std::nullopt);

// Goes on only where the user allowed it; else says why and what to allow.
bool allowedOrAsked(const SyncConsent& consent);

// How many refusals runs met so far in this process.
quint64 refusalsSoFar();

// A run that met no refusal ends what was announced: the banner goes, and the
// same reason met again later is told again.
void admitAfterRefusals();

// Forgets which reasons were told, without a word: the next run tells its own.
void forgetAnnouncedRefusals();

// The vault's git for one run, whose refusals are told as refuseRun() tells them.
CheckedGit checkedGit(const QString& vault);

void resetSyncRefusalsForTesting();

}  // namespace brevio
