#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace brevio {

// Front matter values as a strict YAML reader takes them. Notes are read by
// other tools too, so every value the application writes must parse as the
// very string it stands for.

// A double-quoted scalar: backslash and double quote escaped, and every
// character YAML does not allow raw in a document (C0 controls but tab, DEL,
// C1 controls, noncharacters) or would fold as a line break written as an
// escape. A lone surrogate becomes U+FFFD.
QString yamlDoubleQuoted(const QString& value);

// The text inside the quotes of yamlDoubleQuoted(); none when an escape is
// malformed or the text ends in a lone backslash. Escapes other than the ones
// the writer uses stay as they are, as hand-written notes expect.
std::optional<QString> yamlDecodedDoubleQuoted(QStringView inner);

// `value` bare when a YAML reader would give back the same string (letters,
// digits, "-", "_", "." and inner spaces, not a word YAML reads as a boolean
// or null, not a number), else double-quoted.
QString yamlScalar(const QString& value);

// "[a, \"b: c\"]" for the items; an empty list is "[]".
QString yamlFlowList(const QStringList& items);

// The items of a flow list "[a, 'b', \"c\"]" or of a bare comma list "a, b";
// quoted items are unquoted, others are trimmed of spaces and tabs.
QStringList yamlListItems(QStringView value);

}  // namespace brevio
