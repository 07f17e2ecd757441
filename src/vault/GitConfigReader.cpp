#include "vault/GitConfigReader.h"

namespace brevio {

namespace {

constexpr int kEnd = -1;

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isKeyChar(int c) { return isAlpha(c) || (c >= '0' && c <= '9') || c == '-'; }
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

struct Utf8Sequence {
  int length = 0;  // 0: no sequence
  char32_t code = 0;
};

// The UTF-8 sequence that starts at `at`; of length 0 when none does (stray
// continuation bytes, overlong forms, surrogates, past U+10FFFF).
Utf8Sequence utf8SequenceAt(const QByteArray& bytes, qsizetype at) {
  const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, lead};
  int length = 0;
  unsigned int lowest = 0;
  if (lead >= 0xc2 && lead <= 0xdf) length = 2, lowest = 0x80;
  else if (lead >= 0xe0 && lead <= 0xef) length = 3, lowest = 0x800;
  else if (lead >= 0xf0 && lead <= 0xf4) length = 4, lowest = 0x10000;
  else return {};
  if (at + length > bytes.size()) return {};
  unsigned int code = lead & (0x7f >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return {};
    code = (code << 6) | (byte(at + i) & 0x3f);
  }
  if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return {};
  return {length, code};
}

// C0 and C1 controls and delete, which a terminal acts on rather than
// shows; tab and line feed are text. A carriage return is allowed only
// before a line feed, where git reads the pair as one line end: alone it
// sends the terminal back to overprint the line.
bool isControl(char32_t c, bool endsLine) {
  if (c == '\t' || c == '\n' || (c == '\r' && endsLine)) return false;
  return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// The marks, embeddings, overrides and isolates that reorder the text
// around them, so that a line shows other than what it holds.
bool changesDirection(char32_t c) {
  return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// Spaces and joiners that take no width. The byte-order mark is one, except
// at the very start, where git skips it.
bool isZeroWidth(char32_t c) {
  return c == 0x180e || (c >= 0x200b && c <= 0x200d) || c == 0x2060 || c == 0xfeff;
}

// Git's reader over the bytes: "\r\n" reads as one line end, the end of the
// file as a last line end.
class Cursor {
 public:
  explicit Cursor(const QByteArray& bytes) : m_bytes(bytes) {}

  int next() {
    if (m_pos >= m_bytes.size()) {
      m_atEnd = true;
      return '\n';
    }
    int c = static_cast<unsigned char>(m_bytes[m_pos++]);
    if (c == '\r' && m_pos < m_bytes.size() && m_bytes[m_pos] == '\n') c = m_bytes[m_pos++];
    if (c == '\n') ++m_line;
    return c;
  }
  bool atEnd() const { return m_atEnd; }
  int line() const { return m_line; }
  void skipBom() {
    if (m_bytes.startsWith("\xef\xbb\xbf")) m_pos = 3;
  }

 private:
  const QByteArray& m_bytes;
  qsizetype m_pos = 0;
  int m_line = 1;
  bool m_atEnd = false;
};

struct Parser {
  Cursor cursor;
  GitConfig result;
  QByteArray section;
  QByteArray subsection;
  bool hasSection = false;
  bool hasSubsection = false;

  // Fails at the line where the fault is; a line end consumed by the fault
  // itself still belongs to that line.
  bool fail(const char* reason, bool consumedLineEnd = false) {
    result.error = GitConfigError{cursor.line() - (consumedLineEnd && !cursor.atEnd() ? 1 : 0), QString::fromUtf8(reason)};
    return false;
  }

  bool header() {
    section.clear();
    subsection.clear();
    hasSubsection = false;
    for (;;) {
      const int c = cursor.next();
      if (cursor.atEnd() || c == '\n') return fail("a section header that does not close", true);
      if (c == ']') break;
      if (c == '.') return fail("an old-style section header ([section.subsection]), which git reads in lower case");
      if (isSpace(c)) return quotedSubsection();
      if (!isKeyChar(c)) return fail("a section name git does not accept");
      section.append(lower(c));
    }
    if (section.isEmpty()) return fail("a section name git does not accept");
    hasSection = true;
    return true;
  }

  bool quotedSubsection() {
    int c = ' ';
    while (isSpace(c)) {
      if (c == '\n') return fail("a section header that does not close", true);
      c = cursor.next();
    }
    if (c != '"') return fail("a section header that is not [section \"subsection\"]");
    for (;;) {
      c = cursor.next();
      if (c == '\n') return fail("a section header that does not close", true);
      if (c == '"') break;
      if (c == '\\') {
        c = cursor.next();
        if (c == '\n') return fail("a section header that does not close", true);
      }
      subsection.append(static_cast<char>(c));
    }
    if (cursor.next() != ']') return fail("a section header that is not [section \"subsection\"]");
    if (section.isEmpty()) return fail("a section name git does not accept");
    hasSection = true;
    hasSubsection = true;
    return true;
  }

  bool setting(int first) {
    if (!hasSection) return fail("a setting before any section");
    GitConfigEntry entry;
    entry.line = cursor.line();
    QByteArray name(1, lower(first));
    int c = cursor.next();
    while (!cursor.atEnd() && isKeyChar(c)) {
      name.append(lower(c));
      c = cursor.next();
    }
    while (c == ' ' || c == '\t') c = cursor.next();
    if (c != '\n') {
      if (c != '=') return fail("a setting name git does not accept");
      QByteArray value;
      if (!this->value(value)) return false;
      entry.value = QString::fromUtf8(value);
      entry.hasValue = true;
    }
    entry.section = QString::fromUtf8(section);
    entry.subsection = QString::fromUtf8(subsection);
    entry.hasSubsection = hasSubsection;
    entry.name = QString::fromUtf8(name);
    result.entries.append(entry);
    return true;
  }

  // A value as git reads it: quotes toggle, runs of blanks outside them
  // become one blank each (and none at the ends), comments end it.
  bool value(QByteArray& value) {
    bool quote = false;
    bool comment = false;
    int spaces = 0;
    for (;;) {
      int c = cursor.next();
      if (c == '\n') {
        if (quote) return fail("a value whose quotes do not close", true);
        return true;
      }
      if (comment) continue;
      if (isSpace(c) && !quote) {
        if (!value.isEmpty()) ++spaces;
        continue;
      }
      if (!quote && (c == ';' || c == '#')) {
        comment = true;
        continue;
      }
      value.append(spaces, ' ');
      spaces = 0;
      if (c == '\\') {
        c = cursor.next();
        switch (c) {
          case '\n': continue;
          case 't': c = '\t'; break;
          case 'b': c = '\b'; break;
          case 'n': c = '\n'; break;
          case '\\':
          case '"': break;
          default: return fail("an escape git does not know");
        }
        value.append(static_cast<char>(c));
        continue;
      }
      if (c == '"') {
        quote = !quote;
        continue;
      }
      value.append(static_cast<char>(c));
    }
  }

  void run() {
    cursor.skipBom();
    bool comment = false;
    for (;;) {
      const int c = cursor.next();
      if (c == '\n') {
        if (cursor.atEnd()) return;
        comment = false;
        continue;
      }
      if (comment || isSpace(c)) continue;
      if (c == '#' || c == ';') {
        comment = true;
        continue;
      }
      if (c == '[') {
        if (!header()) return;
        continue;
      }
      if (!isAlpha(c)) {
        fail("a line that is neither a section, a setting nor a comment");
        return;
      }
      if (!setting(c)) return;
    }
  }
};

}  // namespace

QString GitConfigEntry::key() const {
  return hasSubsection ? section + QLatin1Char('.') + subsection + QLatin1Char('.') + name
                       : section + QLatin1Char('.') + name;
}

std::optional<GitConfigError> firstUnreadableByte(const QByteArray& bytes) {
  int line = 1;
  for (qsizetype at = 0; at < bytes.size();) {
    const Utf8Sequence sequence = utf8SequenceAt(bytes, at);
    if (sequence.length == 0) return GitConfigError{line, QStringLiteral("a byte that is not UTF-8")};
    const char32_t c = sequence.code;
    if (c == '\n') ++line;
    const bool endsLine = at + 1 < bytes.size() && bytes[at + 1] == '\n';
    if (isControl(c, endsLine)) return GitConfigError{line, QStringLiteral("a control character")};
    if (changesDirection(c)) return GitConfigError{line, QStringLiteral("a character that changes the direction of text")};
    if (isZeroWidth(c) && at > 0) return GitConfigError{line, QStringLiteral("a character of no width")};
    at += sequence.length;
  }
  return std::nullopt;
}

GitConfig readGitConfig(const QByteArray& bytes) {
  if (auto unreadable = firstUnreadableByte(bytes)) return GitConfig{{}, unreadable};
  Parser parser{Cursor(bytes), {}, {}, {}, false, false};
  parser.run();
  return parser.result;
}

}  // namespace brevio
