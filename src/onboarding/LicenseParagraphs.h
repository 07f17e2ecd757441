#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace brevio {

// A licence text cut into the paragraphs shown for reading: pieces between
// empty lines, each reflowed unless it holds a list, a table or indented text.
QStringList licenseParagraphs(const QString& text);
// One piece between empty lines in its display form, or none when it holds
// nothing visible.
std::optional<QString> reflowParagraph(const QString& piece);

}  // namespace brevio
