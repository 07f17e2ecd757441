#include "platform/desktop/DesktopEntry.h"

#include <QFile>

namespace brevio {
namespace {

constexpr char kGroup[] = "[Desktop Entry]";

bool hasControlCharacter(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
  return false;
}

bool isEscapedInsideQuotes(QChar c) {
  return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\');
}

QString unescapedStringValue(const QString& stored) {
  QString value;
  value.reserve(stored.size());
  for (qsizetype i = 0; i < stored.size(); ++i) {
    const QChar c = stored.at(i);
    if (c != QLatin1Char('\\') || i + 1 == stored.size()) {
      value.append(c);
      continue;
    }
    const QChar next = stored.at(++i);
    switch (next.unicode()) {
      case 's': value.append(QLatin1Char(' ')); break;
      case 'n': value.append(QLatin1Char('\n')); break;
      case 't': value.append(QLatin1Char('\t')); break;
      case 'r': value.append(QLatin1Char('\r')); break;
      case '\\': value.append(QLatin1Char('\\')); break;
      default:
        value.append(c);
        value.append(next);
    }
  }
  return value;
}

}  // namespace

QString escapedStringValue(const QString& value) {
  QString stored;
  stored.reserve(value.size() + 8);
  for (const QChar c : value) {
    switch (c.unicode()) {
      case '\\': stored.append(QLatin1String("\\\\")); break;
      case '\n': stored.append(QLatin1String("\\n")); break;
      case '\t': stored.append(QLatin1String("\\t")); break;
      case '\r': stored.append(QLatin1String("\\r")); break;
      default: stored.append(c);
    }
  }
  return stored;
}

// Always quoted: a quoted argument is valid whatever it holds, so no list of
// reserved characters has to be kept in step with the readers.
std::optional<QString> execArgument(const QString& argument) {
  if (hasControlCharacter(argument)) return std::nullopt;
  QString quoted = QStringLiteral("\"");
  for (const QChar c : argument) {
    if (isEscapedInsideQuotes(c)) quoted.append(QLatin1Char('\\'));
    // A lone percent sign would be read as a field code.
    if (c == QLatin1Char('%')) quoted.append(QLatin1Char('%'));
    quoted.append(c);
  }
  quoted.append(QLatin1Char('"'));
  return escapedStringValue(quoted);
}

std::optional<QString> execProgram(const QString& storedExecValue) {
  const QString exec = unescapedStringValue(storedExecValue);
  qsizetype i = 0;
  while (i < exec.size() && (exec.at(i) == QLatin1Char(' ') || exec.at(i) == QLatin1Char('\t'))) ++i;
  QString program;
  bool quoted = false;
  for (; i < exec.size(); ++i) {
    const QChar c = exec.at(i);
    const bool hasNext = i + 1 < exec.size();
    if (c == QLatin1Char('%')) {
      if (!hasNext || exec.at(i + 1) != QLatin1Char('%')) return std::nullopt;  // a field code in the program
      program.append(c);
      ++i;
    } else if (c == QLatin1Char('"')) {
      quoted = !quoted;
    } else if (c == QLatin1Char('\\') && hasNext && (!quoted || isEscapedInsideQuotes(exec.at(i + 1)))) {
      program.append(exec.at(++i));
    } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
      break;
    } else {
      program.append(c);
    }
  }
  if (quoted || program.isEmpty()) return std::nullopt;
  return program;
}

QByteArray desktopEntryText(const DesktopEntryKeys& keys) {
  QString text = QLatin1String(kGroup) + QLatin1Char('\n');
  for (const auto& [key, value] : keys) text += key + QLatin1Char('=') + value + QLatin1Char('\n');
  return text.toUtf8();
}

std::optional<QMap<QString, QString>> readDesktopEntry(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  QMap<QString, QString> keys;
  bool inGroup = false;
  bool found = false;
  for (const QString& rawLine : lines) {
    const QString line = rawLine.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      inGroup = line == QLatin1String(kGroup);
      found = found || inGroup;
      continue;
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (!inGroup || equals <= 0) continue;
    const QString key = line.left(equals).trimmed();
    keys.insert(key, line.mid(equals + 1).trimmed());
  }
  if (!found) return std::nullopt;
  return keys;
}

}  // namespace brevio
