#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace brevio {

// Writing and reading the few keys of freedesktop.org desktop entries the
// application uses (its launcher with the link scheme, its autostart entry).
// Desktop files are read by other programs that start what their Exec key
// names, so every path goes through execArgument(): a path with spaces or
// shell characters must stay one argument and can never change the command.

// One argument of an Exec value, quoted and escaped as desktop entries ask
// (quoting first, then the escapes of string values). nullopt when the text
// holds a control character, which no reader takes back reliably.
std::optional<QString> execArgument(const QString& argument);

// The program named first in an Exec value as it is stored in the file (the
// string escapes still in place): the reverse of execArgument(). nullopt when
// the value is empty or its quoting is broken.
std::optional<QString> execProgram(const QString& storedExecValue);

// The text of a string value: backslashes and line breaks escaped.
QString escapedStringValue(const QString& value);

using DesktopEntryKeys = QList<std::pair<QString, QString>>;  // in file order, values as stored

// The "[Desktop Entry]" group with the keys in the given order.
QByteArray desktopEntryText(const DesktopEntryKeys& keys);

// The keys of the "[Desktop Entry]" group of the file as stored (escapes kept);
// nullopt when the file cannot be read or has no such group.
std::optional<QMap<QString, QString>> readDesktopEntry(const QString& path);

}  // namespace brevio
