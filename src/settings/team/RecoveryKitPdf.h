#pragma once

#include "team/RecoveryKey.h"

#include <QString>
#include <QStringList>

class QWidget;

namespace brevio {

// Whose kit the page is: a team's, or the personal space of the user's own
// devices. Only the printed wording differs.
enum class RecoveryKitVocabulary { team, personal };

// The full text of a Recovery Kit sheet, as its PDF holds it.
QStringList recoveryKitLines(const RecoveryKitInfo& kit, RecoveryKitVocabulary vocabulary);
// Writes the kit as a one-page PDF, owner-only, never half-written.
bool writeRecoveryKitPdf(const RecoveryKitInfo& kit, RecoveryKitVocabulary vocabulary, const QString& path,
                         QString* error = nullptr);
// Asks where to save the kit and writes it there; true when it was written.
bool saveRecoveryKitPdf(const RecoveryKitInfo& kit, RecoveryKitVocabulary vocabulary, QWidget* parent);

}  // namespace brevio
