#pragma once

#include <QList>
#include <QString>

namespace brevio {

// Finds likely credentials in text so they never reach an agent. Pure
// functions, safe from any thread; the compiled rules are built once.
namespace SecretScanner {

struct Match {
  // Where the secret lies in the scanned text (QString positions).
  qsizetype start = 0;
  qsizetype length = 0;
  // The same start counted in UTF-16 code units from the start of the text.
  qsizetype utf16Offset = 0;
  QString ruleID;
  QString ruleLabel;
  QString secret;

  qsizetype end() const { return start + length; }
  bool operator==(const Match&) const = default;
};

// Sorted by position, never overlapping; empty when nothing counts.
QList<Match> matches(const QString& text);

// Every match replaced by "[REDACTED: <label>]"; the input when nothing matched.
QString redact(const QString& text);

// Whether a lower-cased word can occur in a redaction mark, so that a text
// without it may hold it once redacted.
bool occursInRedactionMarks(const QString& loweredWord);

// Redacts the string values of a JSON document (keys untouched) and writes it
// back pretty-printed with sorted keys; text that is not JSON is redacted as
// plain text.
QString redactJSON(const QString& text);

// Bits per user-perceived character; 0 for empty text.
double shannonEntropy(const QString& text);

}  // namespace SecretScanner
}  // namespace brevio
