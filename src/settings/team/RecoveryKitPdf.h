#pragma once

#include "team/RecoveryKey.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace brevio {

// Whose kit the page is: a team's, or the personal space of the user's own
// devices. Only the printed wording differs.
enum class RecoveryKitVocabulary { team, personal };

// A recovery key as the kit shows it: its groups four to a line, every line
// but the last ending in "-", so removing the line feeds gives the key back.
// A key of fewer than five groups stays as it is.
QString recoveryKeyLines(const QString& key);

// The full text of a Recovery Kit sheet, as its PDF holds it.
QStringList recoveryKitLines(const RecoveryKitInfo& kit, RecoveryKitVocabulary vocabulary);
// A PDF file from its header to its end marker: what a reader can open.
bool isWholePdf(const QString& path);
// Writes the kit as a one-page PDF, owner-only, never half-written; true only
// once the written file reads back whole, and an older kit at `path` is
// replaced in one step.
bool writeRecoveryKitPdf(const RecoveryKitInfo& kit, RecoveryKitVocabulary vocabulary, const QString& path,
                         QString* error = nullptr);
// Asks where to save the kit and writes it there; true when it was written.
// A failed write says so in a message; the caller keeps the kit.
bool saveRecoveryKitPdf(const RecoveryKitInfo& kit, RecoveryKitVocabulary vocabulary, QWidget* parent);

}  // namespace brevio
