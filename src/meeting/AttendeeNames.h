#pragma once

#include "ui/AttributedLine.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace brevio {

// Short forms of first names and the full names each stands for, lower case.
// Only short forms are keys: two short forms never match each other.
const QHash<QString, QSet<QString>>& firstNameNicknames();

// The name to show for a calendar attendee entry; an e-mail address becomes
// the capitalised words of its local part.
QString attendeeDisplayName(const QString& entry);

// The lower-case letter-and-digit runs of a name (of an address: its local part).
QStringList nameTokens(const QString& name);

// Equal tokens, or a nickname and one of its full names.
bool tokenMatches(const QString& token, const QStringList& tokens);

// Every token of `second` matches some token of `first`.
bool allNameTokensMatch(const QString& first, const QString& second);

// Some token of `first` matches some token of `second`.
bool namesShareToken(const QString& first, const QString& second);

// The lines with each speaker label found in `names` replaced by its name.
QList<AttributedLine> relabelSpeakers(const QHash<QString, QString>& names, const QList<AttributedLine>& lines);

}  // namespace brevio
