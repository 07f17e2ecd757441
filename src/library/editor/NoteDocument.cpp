#include "library/editor/NoteDocument.h"

#include "library/editor/AttachmentBytes.h"

#include "ui/Theme.h"

#include <QDir>
#include <QGuiApplication>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <array>
#include <vector>

namespace brevio {
namespace {

using Case = NoteBlockKind::Case;
constexpr QChar kObject = QChar::ObjectReplacementCharacter;

bool isWordChar(QChar c) { return c.isLetterOrNumber(); }

// For each closer the ascending positions where it stands, so every search
// for "the next X at or after p" is a bisection instead of a rescan.
class CloserIndex {
 public:
  explicit CloserIndex(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      const qsizetype slot = slotOf(text[i]);
      if (slot >= 0) m_positions[slot].push_back(i);
    }
  }
  std::optional<qsizetype> next(QChar closer, qsizetype from) const {
    const auto& list = m_positions[slotOf(closer)];
    const auto it = std::lower_bound(list.begin(), list.end(), from);
    if (it == list.end()) return std::nullopt;
    return *it;
  }
  const std::vector<qsizetype>& all(QChar closer) const { return m_positions[slotOf(closer)]; }

 private:
  static qsizetype slotOf(QChar c) {
    switch (c.unicode()) {
      case u']': return 0;
      case u'`': return 1;
      case u'*': return 2;
      case u'_': return 3;
      default: return -1;
    }
  }
  std::array<std::vector<qsizetype>, 4> m_positions;
};

QTextCharFormat imageFormat(const QString& target, const QString& alt, const QString& baseFolder) {
  QTextImageFormat format;
  format.setProperty(NoteKeys::attachment, static_cast<int>(AttachmentKind::image));
  format.setProperty(NoteKeys::relativePath, target);
  format.setProperty(NoteKeys::label, alt);
  const QString path = baseFolder.isEmpty() ? QString() : resolveAttachmentURL(target, baseFolder);
  format.setName(path.isEmpty() ? QStringLiteral("missing-image") : QUrl::fromLocalFile(path).toString());
  format.setToolTip(alt);
  // Sized from the head of its bytes, read through the notes folder: a
  // picture outside it, behind a link or no file (a FIFO) is not opened.
  const QSize size = path.isEmpty() ? QSize() : pictureSize(path, baseFolder).value_or(QSize());
  if (size.width() > 0 && size.height() > 0) {
    // Images are scaled down to the line, never enlarged.
    constexpr double kLineWidth = 620;
    const double scale = std::min(std::max(kLineWidth - 4, 80.0) / size.width(), 1.0);
    format.setWidth(std::round(size.width() * scale));
    format.setHeight(std::round(size.height() * scale));
  }
  return format;
}

QTextCharFormat fileChipFormat(const QString& target, const QString& label, const QString& baseFolder) {
  QTextCharFormat format;
  format.setObjectType(kFileChipObjectType);
  format.setProperty(NoteKeys::attachment, static_cast<int>(AttachmentKind::file));
  format.setProperty(NoteKeys::relativePath, target);
  format.setProperty(NoteKeys::label, label.isEmpty() ? target.section(u'/', -1) : label);
  const QString path = baseFolder.isEmpty() ? QString() : resolveAttachmentURL(target, baseFolder);
  const QString url = path.isEmpty() ? QUrl::fromLocalFile(target).toString() : QUrl::fromLocalFile(path).toString();
  format.setProperty(NoteKeys::fileURL, url);
  format.setAnchor(true);
  format.setAnchorHref(url);
  return format;
}

QTextCharFormat linkFormat(const QString& target) {
  QTextCharFormat format;
  format.setAnchor(true);
  format.setAnchorHref(target);
  format.setProperty(NoteKeys::linkTarget, target);
  return format;
}

void addOver(QList<NoteRun>& runs, int key, const QVariant& value) {
  for (NoteRun& run : runs) run.format.setProperty(key, value);
}

// The inline grammar over one slice of a line.
QList<NoteRun> parseInline(QStringView text, const QString& baseFolder) {
  QList<NoteRun> out;
  QString pending;
  const CloserIndex closers(text);
  const auto flush = [&] {
    if (!pending.isEmpty()) out.append({pending, {}});
    pending.clear();
  };
  const auto at = [&](qsizetype p) { return p < text.size() ? text[p] : QChar(); };
  qsizetype i = 0;
  while (i < text.size()) {
    const QChar c = text[i];
    // Link, image or file chip.
    if (c == u'[' || (c == u'!' && at(i + 1) == u'[')) {
      const bool image = c == u'!';
      const qsizetype labelStart = i + (image ? 2 : 1);
      const auto f = closers.next(u']', labelStart);
      if (f && *f + 1 < text.size() && text[*f + 1] == u'(') {
        int depth = 0;
        std::optional<qsizetype> e;
        for (qsizetype k = *f + 1; k < text.size(); ++k) {
          if (text[k] == u'(') ++depth;
          else if (text[k] == u')' && --depth == 0) {
            e = k;
            break;
          }
        }
        if (e) {
          const QString label = text.sliced(labelStart, *f - labelStart).toString();
          const QString target = text.sliced(*f + 2, *e - *f - 2).toString();
          flush();
          if (image) out.append({QString(kObject), imageFormat(target, label, baseFolder)});
          else if (isFileLink(target)) out.append({QString(kObject), fileChipFormat(target, label, baseFolder)});
          else if (!label.isEmpty()) out.append({label, linkFormat(target)});
          i = *e + 1;
          continue;
        }
      }
    }
    if (c == u'`') {
      const auto g = closers.next(u'`', i + 1);
      if (g && *g > i + 1) {
        flush();
        QTextCharFormat format;
        format.setProperty(NoteKeys::code, true);
        out.append({text.sliced(i + 1, *g - i - 1).toString(), format});
        i = *g + 1;
        continue;
      }
    }
    if (c == u'*' && at(i + 1) == u'*') {
      std::optional<qsizetype> r;
      for (const qsizetype p : closers.all(u'*')) {
        if (p >= i + 2 && at(p + 1) == u'*') {
          r = p;
          break;
        }
      }
      if (r && *r > i + 2) {
        flush();
        QList<NoteRun> inner = parseInline(text.sliced(i + 2, *r - i - 2), baseFolder);
        addOver(inner, NoteKeys::bold, true);
        out.append(inner);
        i = *r + 2;
        continue;
      }
    }
    if (c == u'*' || (c == u'_' && !(i > 0 && isWordChar(text[i - 1])))) {
      std::optional<qsizetype> p;
      if (c == u'*') {
        p = closers.next(u'*', i + 1);
      } else {
        for (auto next = closers.next(u'_', i + 1); next; next = closers.next(u'_', *next + 1)) {
          if (*next + 1 >= text.size() || !isWordChar(text[*next + 1])) {
            p = next;
            break;
          }
        }
      }
      if (p && *p > i + 1) {
        flush();
        QList<NoteRun> inner = parseInline(text.sliced(i + 1, *p - i - 1), baseFolder);
        addOver(inner, NoteKeys::italic, QString(c));
        out.append(inner);
        i = *p + 1;
        continue;
      }
    }
    pending.append(c);
    ++i;
  }
  flush();
  return out;
}

QColor secondaryInk() { return QGuiApplication::palette().color(QPalette::PlaceholderText); }
QColor linkInk() { return QGuiApplication::palette().color(QPalette::Link); }

void insertLine(QTextCursor& cursor, bool first, const NoteBlockKind& kind, const QList<NoteRun>& runs) {
  QTextBlockFormat block = noteParagraphStyle(kind);
  const QTextCharFormat base = styledRunFormat({}, kind);
  if (first) {
    cursor.setBlockFormat(block);
    cursor.setBlockCharFormat(base);
  } else {
    cursor.insertBlock(block, base);
  }
  for (const NoteRun& run : runs) {
    const QTextCharFormat format = styledRunFormat(run.format, kind);
    if (run.format.isImageFormat()) cursor.insertImage(format.toImageFormat());
    else cursor.insertText(run.text, format);
  }
  cursor.setCharFormat(base);
}

}  // namespace

QList<NoteRun> inlineAttributed(const QString& text, const NoteBlockKind& kind, const QString& baseFolder) {
  if (kind.kind == Case::code) return text.isEmpty() ? QList<NoteRun>{} : QList<NoteRun>{{text, {}}};
  return parseInline(text, baseFolder);
}

void markdownToAttributed(const QString& markdown, QTextDocument& document, const QString& baseFolder) {
  document.clear();
  QTextCursor cursor(&document);
  cursor.beginEditBlock();
  OrderedCounters counters;
  bool fenceOpen = false;
  int fenceLines = 0;
  int ordinal = 0;
  QString info;
  bool first = true;
  const auto append = [&](const NoteBlockKind& kind, const QList<NoteRun>& runs) {
    insertLine(cursor, first, kind, runs);
    first = false;
  };
  for (const QString& line : markdown.split(u'\n')) {
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QStringLiteral("```"))) {
      if (!fenceOpen) {
        ++ordinal;
        info = trimmed.mid(3);
        fenceOpen = true;
        fenceLines = 0;
      } else {
        // An empty fenced block still shows one empty code line.
        if (fenceLines == 0) append(NoteBlockKind::code(info, ordinal), {});
        fenceOpen = false;
      }
      continue;
    }
    if (fenceOpen) {
      ++fenceLines;
      append(NoteBlockKind::code(info, ordinal), inlineAttributed(line, NoteBlockKind::code(info, ordinal)));
      continue;
    }
    const auto parsed = noteBlockKind(line, counters);
    const NoteBlockKind kind = parsed ? parsed->kind : NoteBlockKind::paragraph();
    const QString text = parsed ? parsed->text : line;
    if (kind.kind != Case::ordered) counters.clear();
    append(kind, inlineAttributed(text, kind, baseFolder));
  }
  cursor.endEditBlock();
}

NoteBlockKind blockKind(const QTextBlock& block) { return blockKindOf(block.blockFormat()); }

namespace {

// Two formats that write the same Markdown around their text. Qt keeps apart
// fragments whose formats got the same keys in another order, so equal keys,
// not equal formats, make one run.
bool sameMarkdownKeys(const QTextCharFormat& a, const QTextCharFormat& b) {
  const auto target = [](const QTextCharFormat& f) {
    return f.hasProperty(NoteKeys::linkTarget) ? f.stringProperty(NoteKeys::linkTarget) : f.anchorHref();
  };
  return a.intProperty(NoteKeys::attachment) == 0 && b.intProperty(NoteKeys::attachment) == 0 &&
         a.boolProperty(NoteKeys::code) == b.boolProperty(NoteKeys::code) &&
         a.hasProperty(NoteKeys::bold) == b.hasProperty(NoteKeys::bold) &&
         a.hasProperty(NoteKeys::italic) == b.hasProperty(NoteKeys::italic) &&
         a.stringProperty(NoteKeys::italic) == b.stringProperty(NoteKeys::italic) && a.isAnchor() == b.isAnchor() &&
         (!a.isAnchor() || target(a) == target(b));
}

}  // namespace

QString inlineMarkdown(const QTextBlock& block) {
  QList<NoteRun> runs;
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (!fragment.isValid()) continue;
    if (!runs.isEmpty() && sameMarkdownKeys(runs.last().format, fragment.charFormat()))
      runs.last().text += fragment.text();
    else
      runs.append({fragment.text(), fragment.charFormat()});
  }
  QString out;
  QList<std::pair<qsizetype, qsizetype>> underscorePairs;
  for (const NoteRun& run : runs) {
    const QTextCharFormat& format = run.format;
    const auto attachment = static_cast<AttachmentKind>(format.intProperty(NoteKeys::attachment));
    if (attachment != AttachmentKind::none) {
      // Adjacent equal attachments may share one fragment: one per object character.
      for (const QChar c : run.text) {
        if (c != kObject) continue;
        const QString path = format.stringProperty(NoteKeys::relativePath);
        const QString label = format.stringProperty(NoteKeys::label);
        out += (attachment == AttachmentKind::image ? QStringLiteral("![") : QStringLiteral("[")) + label +
               QStringLiteral("](") + path + u')';
      }
      continue;
    }
    QString text = run.text;
    text.replace(QChar::LineSeparator, u' ');
    text.replace(u'\n', u' ');
    if (text.isEmpty()) continue;
    QString s;
    qsizetype italicOpen = -1;
    qsizetype italicClose = -1;
    if (format.boolProperty(NoteKeys::code)) {
      s = u'`' + text + u'`';
    } else {
      s = text;
      const bool italic = format.hasProperty(NoteKeys::italic);
      const bool bold = format.hasProperty(NoteKeys::bold);
      if (italic) s = u'*' + s + u'*';
      if (bold) s = QStringLiteral("**") + s + QStringLiteral("**");
      if (italic) {
        italicOpen = bold ? 2 : 0;
        italicClose = s.size() - 1 - (bold ? 2 : 0);
      }
    }
    if (format.isAnchor()) {
      const QString target = format.hasProperty(NoteKeys::linkTarget) ? format.stringProperty(NoteKeys::linkTarget)
                                                                       : format.anchorHref();
      s = u'[' + s + QStringLiteral("](") + target + u')';
      if (italicOpen >= 0) {
        ++italicOpen;
        ++italicClose;
      }
    }
    if (italicOpen >= 0 && format.stringProperty(NoteKeys::italic) == u"_")
      underscorePairs.append({out.size() + italicOpen, out.size() + italicClose});
    out += s;
  }
  // "_" only where the reader takes it back as italic; "*" inside words.
  for (const auto& [open, close] : underscorePairs) {
    const bool wordBefore = open > 0 && isWordChar(out[open - 1]);
    const bool wordAfter = close + 1 < out.size() && isWordChar(out[close + 1]);
    if (!wordBefore && !wordAfter) {
      out[open] = u'_';
      out[close] = u'_';
    }
  }
  return out;
}

QString attributedToMarkdown(const QTextDocument& document) {
  QStringList lines;
  OrderedCounters counters;
  std::optional<std::pair<QString, int>> openFence;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const NoteBlockKind kind = blockKind(block);
    const QString content = inlineMarkdown(block);
    const bool last = !block.next().isValid();
    if (kind.kind == Case::code) {
      const std::pair<QString, int> fence{kind.info, kind.fence};
      if (!openFence) {
        lines << QStringLiteral("```") + kind.info;
      } else if (*openFence != fence) {
        lines << QStringLiteral("```") << QStringLiteral("```") + kind.info;
      }
      openFence = fence;
      lines << block.text();
      if (last) lines << QStringLiteral("```");
      continue;
    }
    if (openFence) {
      lines << QStringLiteral("```");
      openFence.reset();
    }
    const QString indentation = QString(2 * std::max(kind.indent, 0), u' ');
    switch (kind.kind) {
      case Case::heading: lines << QString(kind.level, u'#') + u' ' + content; break;
      case Case::bullet: lines << indentation + QStringLiteral("- ") + content; break;
      case Case::ordered: {
        const int n = (counters.count(kind.indent) ? counters[kind.indent] : 0) + 1;
        counters[kind.indent] = n;
        for (auto& [other, value] : counters) {
          if (other > kind.indent) value = 0;
        }
        lines << indentation + QString::number(n) + QStringLiteral(". ") + content;
        break;
      }
      case Case::checkbox:
        lines << indentation + QStringLiteral("- [") + (kind.checked ? u'x' : u' ') + QStringLiteral("] ") + content;
        break;
      case Case::quote: lines << (content.isEmpty() ? QStringLiteral(">") : QStringLiteral("> ") + content); break;
      case Case::divider: lines << QStringLiteral("---"); break;
      case Case::paragraph:
      case Case::code: lines << content; break;
    }
    if (kind.kind != Case::ordered) counters.clear();
  }
  return lines.join(u'\n');
}

QTextBlockFormat noteParagraphStyle(const NoteBlockKind& kind) {
  QTextBlockFormat format;
  setBlockKind(format, kind);
  double indent = 0, before = 0, after = 0, spacing = 3;
  switch (kind.kind) {
    case Case::heading:
      before = kind.level == 1 ? 10 : 8;
      after = 3;
      break;
    case Case::bullet:
    case Case::ordered:
    case Case::checkbox: indent = 18 + 20 * kind.indent; after = 2; break;
    case Case::code:
      indent = 10;
      spacing = 1;
      format.setBackground(QColor(127, 127, 127, 28));
      break;
    case Case::quote: indent = 14; after = 4; break;
    case Case::divider: before = 8; after = 8; break;
    case Case::paragraph: break;
  }
  format.setLeftMargin(indent);
  format.setTopMargin(before);
  format.setBottomMargin(after);
  format.setLineHeight(spacing, QTextBlockFormat::LineDistanceHeight);
  return format;
}

QTextCharFormat styledRunFormat(const QTextCharFormat& keys, const NoteBlockKind& kind) {
  QTextCharFormat format = keys;
  if (keys.boolProperty(NoteKeys::code)) {
    format.setFont(noteCodeFont(), QTextCharFormat::FontPropertiesAll);
  } else {
    QFont font = noteFont(kind);
    if (keys.hasProperty(NoteKeys::bold)) font.setWeight(QFont::Bold);
    if (keys.hasProperty(NoteKeys::italic)) font.setItalic(true);
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
  }
  if (keys.isAnchor() && keys.intProperty(NoteKeys::attachment) == 0) {
    format.setForeground(linkInk());
    format.setFontUnderline(true);
  } else if (kind.kind == Case::code || kind.kind == Case::quote) {
    format.setForeground(secondaryInk());
  } else {
    format.clearForeground();
  }
  return format;
}

void applyBlockAttributes(const NoteBlockKind& kind, QTextCursor& cursor) {
  QTextBlock block = cursor.block();
  QTextDocument* document = cursor.document();
  QTextCursor edit(block);
  edit.setBlockFormat(noteParagraphStyle(kind));
  edit.setBlockCharFormat(styledRunFormat({}, kind));
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment fragment = it.fragment();
    if (!fragment.isValid()) continue;
    QTextCursor run(document);
    run.setPosition(fragment.position());
    run.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
    QTextCharFormat keys = fragment.charFormat();
    if (keys.isImageFormat()) continue;
    run.setCharFormat(styledRunFormat(keys, kind));
  }
}

QString resolveAttachmentURL(const QString& target, const QString& baseFolder) {
  const QUrl url(target);
  if (url.scheme() == u"file") return url.toLocalFile();
  QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
  if (decoded.isEmpty()) decoded = target;
  if (decoded.startsWith(u'/')) return QDir::cleanPath(decoded);
  if (baseFolder.isEmpty()) return {};
  return QDir::cleanPath(QDir(baseFolder).filePath(decoded));
}

bool isFileLink(const QString& target) {
  if (target.isEmpty()) return false;
  const QUrl url(target, QUrl::StrictMode);
  if (!url.isValid()) return true;
  // A single letter before ":" would be a drive, not a scheme; paths on Linux
  // have none of either.
  return url.scheme().isEmpty() || url.scheme() == u"file";
}

}  // namespace brevio
