#include "platform/speech/parakeet/ConfigYaml.h"

#include "platform/speech/engine/ModelFileError.h"

#include <QStringList>

namespace brevio::parakeet {

namespace {

using engine::ModelFileError;

// Nested deeper than this, a config is not one a model would write.
constexpr int kMaxDepth = 64;

struct Line {
  int number;  // from 1, for messages
  int indent;
  QString content;  // without the indentation and trailing blanks
};

[[noreturn]] void fail(int line, const QString& what) {
  throw ModelFileError(QStringLiteral("The model's config cannot be read: %1 on line %2. Download the model again.")
                           .arg(what)
                           .arg(line)
                           .toStdString());
}

std::vector<Line> splitLines(const QByteArray& text) {
  std::vector<Line> lines;
  const QStringList raw = QString::fromUtf8(text).split(u'\n');
  for (qsizetype i = 0; i < raw.size(); ++i) {
    QString line = raw[i];
    while (!line.isEmpty() && line.back().isSpace()) line.chop(1);
    int indent = 0;
    while (indent < line.size() && line[indent] == u' ') ++indent;
    const QString content = line.mid(indent);
    if (content.isEmpty() || content.startsWith(u'#') || content == u"---") continue;
    if (content.startsWith(u'\t')) fail(static_cast<int>(i) + 1, QStringLiteral("a tab indents a line"));
    lines.push_back({static_cast<int>(i) + 1, indent, content});
  }
  return lines;
}

bool isSequenceItem(const QString& content) { return content == u"-" || content.startsWith(u"- "); }

// Where the `: ` (or a final `:`) that ends a key is, outside quotes and
// brackets; -1 when the text is not `key: value`.
qsizetype keySeparator(const QString& content) {
  QChar quote;
  int depth = 0;
  for (qsizetype i = 0; i < content.size(); ++i) {
    const QChar c = content[i];
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
      continue;
    }
    if ((c == u'\'' || c == u'"') && i == 0) quote = c;
    else if (c == u'[' || c == u'{') ++depth;
    else if (c == u']' || c == u'}') --depth;
    else if (c == u':' && depth == 0 && (i + 1 == content.size() || content[i + 1] == u' ')) return i;
    else if (c == u'#' && i > 0 && content[i - 1] == u' ') return -1;
  }
  return -1;
}

int hexValue(const QString& digits, int line) {
  bool ok = false;
  const int value = digits.toInt(&ok, 16);
  if (!ok) fail(line, QStringLiteral("an escape is not hexadecimal"));
  return value;
}

// A double-quoted scalar's escapes, its quotes already removed.
QString unescapeDouble(const QString& body, int line) {
  QString out;
  for (qsizetype i = 0; i < body.size(); ++i) {
    if (body[i] != u'\\') {
      out += body[i];
      continue;
    }
    if (++i == body.size()) fail(line, QStringLiteral("a string ends in a backslash"));
    const QChar c = body[i];
    const auto codePoint = [&](int digits) {
      if (i + digits >= body.size()) fail(line, QStringLiteral("an escape is cut short"));
      const char32_t value = static_cast<char32_t>(hexValue(body.mid(i + 1, digits), line));
      out += QString::fromUcs4(&value, 1);
      i += digits;
    };
    switch (c.unicode()) {
      case 'n': out += u'\n'; break;
      case 't': out += u'\t'; break;
      case 'r': out += u'\r'; break;
      case '0': out += QChar(0); break;
      case ' ': out += u' '; break;
      case '/': out += u'/'; break;
      case '"': out += u'"'; break;
      case '\\': out += u'\\'; break;
      case 'x': codePoint(2); break;
      case 'u': codePoint(4); break;
      case 'U': codePoint(8); break;
      case 'N': out += QChar(0x85); break;
      case '_': out += QChar(0xa0); break;
      default: fail(line, QStringLiteral("an unknown escape \\%1").arg(c));
    }
  }
  return out;
}

YamlNode scalar(QString text, bool quoted) {
  YamlNode node;
  node.text = std::move(text);
  node.quoted = quoted;
  return node;
}

// Inline values: flow collections and scalars, over text that may span
// several source lines (already joined).
class InlineReader {
 public:
  InlineReader(const QString& text, int line) : m_text(text), m_line(line) {}

  YamlNode value(int depth) {
    if (depth > kMaxDepth) fail(m_line, QStringLiteral("values are nested too deeply"));
    skipBlanks();
    if (atEnd()) return scalar({}, false);
    const QChar c = m_text[m_pos];
    if (c == u'[') return flowSequence(depth);
    if (c == u'{') return flowMapping(depth);
    if (c == u'\'' || c == u'"') return quotedScalar();
    return plainScalar();
  }

  void expectEnd() {
    skipBlanks();
    if (!atEnd() && m_text[m_pos] != u'#') fail(m_line, QStringLiteral("text follows a value"));
  }

 private:
  bool atEnd() const { return m_pos >= m_text.size(); }
  void skipBlanks() {
    while (!atEnd() && m_text[m_pos].isSpace()) ++m_pos;
  }

  YamlNode flowSequence(int depth) {
    YamlNode node;
    node.kind = YamlNode::Kind::sequence;
    ++m_pos;
    m_inFlow++;
    for (;;) {
      skipBlanks();
      if (atEnd()) fail(m_line, QStringLiteral("a list is not closed"));
      if (m_text[m_pos] == u']') break;
      node.items.push_back(value(depth + 1));
      skipBlanks();
      if (!atEnd() && m_text[m_pos] == u',') ++m_pos;
      else if (atEnd() || m_text[m_pos] != u']') fail(m_line, QStringLiteral("a list item is not followed by a comma"));
    }
    ++m_pos;
    m_inFlow--;
    return node;
  }

  YamlNode flowMapping(int depth) {
    YamlNode node;
    node.kind = YamlNode::Kind::mapping;
    ++m_pos;
    m_inFlow++;
    for (;;) {
      skipBlanks();
      if (atEnd()) fail(m_line, QStringLiteral("a mapping is not closed"));
      if (m_text[m_pos] == u'}') break;
      const YamlNode key = value(depth + 1);
      skipBlanks();
      if (atEnd() || m_text[m_pos] != u':') fail(m_line, QStringLiteral("a key has no value"));
      ++m_pos;
      node.entries.emplace_back(key.text, value(depth + 1));
      skipBlanks();
      if (!atEnd() && m_text[m_pos] == u',') ++m_pos;
    }
    ++m_pos;
    m_inFlow--;
    return node;
  }

  YamlNode quotedScalar() {
    const QChar quote = m_text[m_pos++];
    QString body;
    for (;;) {
      if (atEnd()) fail(m_line, QStringLiteral("a quoted string is not closed"));
      const QChar c = m_text[m_pos++];
      if (quote == u'"' && c == u'\\' && !atEnd()) {
        body += c;
        body += m_text[m_pos++];
        continue;
      }
      if (c != quote) {
        body += c;
        continue;
      }
      if (quote == u'\'' && !atEnd() && m_text[m_pos] == u'\'') {
        body += u'\'';
        ++m_pos;
        continue;
      }
      break;
    }
    return scalar(quote == u'"' ? unescapeDouble(body, m_line) : body, true);
  }

  YamlNode plainScalar() {
    const qsizetype start = m_pos;
    while (!atEnd()) {
      const QChar c = m_text[m_pos];
      if (m_inFlow > 0 && (c == u',' || c == u']' || c == u'}')) break;
      if (m_inFlow > 0 && c == u':' && (m_pos + 1 == m_text.size() || m_text[m_pos + 1] == u' ')) break;
      if (c == u'#' && m_pos > start && m_text[m_pos - 1] == u' ') break;
      ++m_pos;
    }
    return scalar(m_text.mid(start, m_pos - start).trimmed(), false);
  }

  const QString& m_text;
  int m_line;
  qsizetype m_pos = 0;
  int m_inFlow = 0;
};

// Brackets and quotes still open at the end of `text`.
bool isOpen(const QString& text) {
  QChar quote;
  int depth = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (!quote.isNull()) {
      if (quote == u'"' && c == u'\\') ++i;
      else if (c == quote) quote = QChar();
      continue;
    }
    if (c == u'\'' || c == u'"') {
      const bool startsValue = i == 0 || text[i - 1] == u' ' || text[i - 1] == u'[' || text[i - 1] == u'{' ||
                               text[i - 1] == u',';
      if (startsValue) quote = c;
    } else if (c == u'[' || c == u'{') {
      ++depth;
    } else if (c == u']' || c == u'}') {
      --depth;
    }
  }
  return !quote.isNull() || depth > 0;
}

class BlockReader {
 public:
  explicit BlockReader(std::vector<Line> lines) : m_lines(std::move(lines)) {}

  YamlNode document() {
    if (m_lines.empty()) return YamlNode{YamlNode::Kind::mapping, {}, false, {}, {}};
    YamlNode root = block(m_lines.front().indent, 0);
    if (m_next < m_lines.size()) fail(m_lines[m_next].number, QStringLiteral("a line is indented less than its block"));
    return root;
  }

 private:
  YamlNode block(int indent, int depth) {
    if (depth > kMaxDepth) fail(m_lines[m_next].number, QStringLiteral("blocks are nested too deeply"));
    return isSequenceItem(m_lines[m_next].content) ? sequence(indent, depth) : mapping(indent, depth);
  }

  YamlNode sequence(int indent, int depth) {
    YamlNode node;
    node.kind = YamlNode::Kind::sequence;
    while (m_next < m_lines.size() && m_lines[m_next].indent == indent && isSequenceItem(m_lines[m_next].content)) {
      Line& line = m_lines[m_next];
      const QString rest = line.content.mid(1).trimmed();
      if (rest.isEmpty()) {
        ++m_next;
        node.items.push_back(nestedOrNull(indent, depth, false));
        continue;
      }
      // `- key: value` opens a mapping whose keys line up after the dash.
      const int itemIndent = indent + static_cast<int>(line.content.size() - rest.size());
      if (keySeparator(rest) >= 0 || isSequenceItem(rest)) {
        line.indent = itemIndent;
        line.content = rest;
        node.items.push_back(block(itemIndent, depth + 1));
        continue;
      }
      ++m_next;
      node.items.push_back(inlineValue(rest, line.number, indent, depth));
    }
    return node;
  }

  YamlNode mapping(int indent, int depth) {
    YamlNode node;
    node.kind = YamlNode::Kind::mapping;
    while (m_next < m_lines.size() && m_lines[m_next].indent == indent) {
      const Line& line = m_lines[m_next];
      if (isSequenceItem(line.content)) fail(line.number, QStringLiteral("a list item stands among keys"));
      const qsizetype separator = keySeparator(line.content);
      if (separator < 0) fail(line.number, QStringLiteral("a line is neither a key nor a list item"));
      QString key = line.content.left(separator).trimmed();
      if (key.size() >= 2 && (key.front() == u'\'' || key.front() == u'"')) key = InlineReader(key, line.number).value(0).text;
      const QString rest = line.content.mid(separator + 1).trimmed();
      ++m_next;
      if (rest.isEmpty() || rest.startsWith(u'#')) {
        node.entries.emplace_back(key, nestedOrNull(indent, depth, true));
      } else {
        node.entries.emplace_back(key, inlineValue(rest, line.number, indent, depth));
      }
    }
    return node;
  }

  // The block under a key or dash, when the next lines hold one (a mapping's
  // value may be a list at the key's own indentation).
  YamlNode nestedOrNull(int indent, int depth, bool sequenceAtSameIndent) {
    if (m_next < m_lines.size()) {
      const Line& next = m_lines[m_next];
      if (next.indent > indent) return block(next.indent, depth + 1);
      if (sequenceAtSameIndent && next.indent == indent && isSequenceItem(next.content))
        return sequence(indent, depth + 1);
    }
    return scalar({}, false);
  }

  // A value on the key's line, with the lines that continue it: more
  // indented lines that follow a scalar, or the rest of an open bracket or
  // quote.
  YamlNode inlineValue(QString text, int number, int indent, int depth) {
    const bool quotedDouble = text.startsWith(u'"');
    while (m_next < m_lines.size() && (isOpen(text) || m_lines[m_next].indent > indent)) {
      const QString& more = m_lines[m_next].content;
      if (quotedDouble && text.endsWith(u'\\') && !text.endsWith(u"\\\\")) text.chop(1);
      else text += u' ';
      text += more;
      ++m_next;
    }
    InlineReader reader(text, number);
    YamlNode value = reader.value(depth);
    reader.expectEnd();
    return value;
  }

  std::vector<Line> m_lines;
  size_t m_next = 0;
};

}  // namespace

bool YamlNode::isNull() const {
  return kind == Kind::scalar && !quoted && (text.isEmpty() || text == u"null" || text == u"~" || text == u"Null" ||
                                             text == u"NULL");
}

const YamlNode* YamlNode::child(const QString& key) const {
  for (const auto& [name, value] : entries)
    if (name == key) return &value;
  return nullptr;
}

YamlNode parseConfigYaml(const QByteArray& text) { return BlockReader(splitLines(text)).document(); }

}  // namespace brevio::parakeet
