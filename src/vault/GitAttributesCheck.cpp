#include "vault/GitAttributesCheck.h"

#include "vault/GitConfigReader.h"

#include <QList>

namespace brevio {

namespace {

// Anywhere in the word, so that no quoting of a pattern glued to it hides one.
bool namesDriver(const QByteArray& word) {
  const QByteArray name = word.toLower();
  return name.contains("filter=") || name.contains("diff=") || name.contains("merge=");
}

}  // namespace

std::optional<AttributesFinding> driverAttribute(const QByteArray& bytes) {
  if (const auto unreadable = firstUnreadableByte(bytes)) return AttributesFinding{unreadable->line, {}, unreadable->reason};
  const QList<QByteArray> lines = bytes.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QByteArray line = lines[i].simplified();
    if (line.startsWith('#')) continue;  // a comment, as git reads one
    for (const QByteArray& word : line.split(' ')) {
      if (namesDriver(word)) return AttributesFinding{static_cast<int>(i + 1), QString::fromUtf8(word), {}};
    }
  }
  return std::nullopt;
}

}  // namespace brevio
