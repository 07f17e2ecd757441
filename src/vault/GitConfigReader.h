#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace brevio {

// One setting of a git configuration file as git itself reads it.
struct GitConfigEntry {
  QString section;     // lower case
  QString subsection;  // as written; empty when hasSubsection is false
  bool hasSubsection = false;
  QString name;        // lower case
  QString value;       // escapes and quotes resolved, continuation lines joined
  bool hasValue = false;  // "key" alone (a boolean true) has none
  int line = 0;           // where the key stands, from 1

  // "section.subsection.name" as git's own listing spells it.
  QString key() const;
};

// Where and why a file could not be read as configuration.
struct GitConfigError {
  int line = 0;
  QString reason;  // a lower-case clause: "a byte that is not UTF-8"
};

struct GitConfig {
  QList<GitConfigEntry> entries;
  std::optional<GitConfigError> error;  // set: entries are those before the error and must not be trusted
};

// Reads a git configuration file from its bytes with git's own syntax
// (sections, quoted subsections with escapes, values with quotes, escapes,
// comments and continuation lines, keys without a value), and refuses
// whatever git would read differently or a person could not see: bytes
// that are not UTF-8, what `firstUnreadableByte` refuses, the old
// "[section.subsection]" form whose subsection git folds to lower case, and
// everything git itself rejects. Nothing is guessed: what cannot be placed
// is an error.
GitConfig readGitConfig(const QByteArray& bytes);

// Where `bytes` first stops being text a person sees whole, as a line number
// from 1; nullopt when it is clean. Refused: bytes that are not UTF-8;
// control characters, C0 and C1, other than tab, line feed and a carriage
// return before a line feed; the bidirectional marks, embeddings, overrides
// and isolates; and the zero-width spaces and joiners (a byte-order mark
// only past the start).
std::optional<GitConfigError> firstUnreadableByte(const QByteArray& bytes);

}  // namespace brevio
