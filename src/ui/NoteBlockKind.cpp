#include "ui/NoteBlockKind.h"

#include "ui/Theme.h"

#include <QTextBlockFormat>

#include <algorithm>

namespace brevio {

bool operator==(const NoteBlockKind& a, const NoteBlockKind& b) {
  if (a.kind != b.kind) return false;
  using C = NoteBlockKind::Case;
  switch (a.kind) {
    case C::heading: return a.level == b.level;
    case C::bullet: return a.indent == b.indent;
    case C::ordered: return a.indent == b.indent && a.number == b.number;
    case C::checkbox: return a.indent == b.indent && a.checked == b.checked;
    case C::code: return a.info == b.info && a.fence == b.fence;
    case C::paragraph:
    case C::quote:
    case C::divider: return true;
  }
  return true;
}

QString NoteBlockKind::description() const {
  using C = NoteBlockKind::Case;
  switch (kind) {
    case C::heading: return QStringLiteral("heading(level: %1)").arg(level);
    case C::bullet: return QStringLiteral("bullet(indent: %1)").arg(indent);
    case C::ordered: return QStringLiteral("ordered(indent: %1, number: %2)").arg(indent).arg(number);
    case C::checkbox:
      return QStringLiteral("checkbox(indent: %1, checked: %2)").arg(indent).arg(checked ? "true" : "false");
    case C::code: return QStringLiteral("code(info: \"%1\", fence: %2)").arg(info).arg(fence);
    case C::paragraph: return QStringLiteral("paragraph");
    case C::quote: return QStringLiteral("quote");
    case C::divider: return QStringLiteral("divider");
  }
  return {};
}

void setBlockKind(QTextBlockFormat& format, const NoteBlockKind& kind) {
  format.setProperty(NoteKeys::block, static_cast<int>(kind.kind));
  format.setProperty(NoteKeys::blockLevel, kind.level);
  format.setProperty(NoteKeys::blockIndent, kind.indent);
  format.setProperty(NoteKeys::blockNumber, kind.number);
  format.setProperty(NoteKeys::blockChecked, kind.checked);
  format.setProperty(NoteKeys::blockInfo, kind.info);
  format.setProperty(NoteKeys::blockFence, kind.fence);
}

NoteBlockKind blockKindOf(const QTextBlockFormat& format) {
  if (!format.hasProperty(NoteKeys::block)) return NoteBlockKind::paragraph();
  NoteBlockKind kind;
  kind.kind = static_cast<NoteBlockKind::Case>(format.intProperty(NoteKeys::block));
  kind.level = format.intProperty(NoteKeys::blockLevel);
  kind.indent = format.intProperty(NoteKeys::blockIndent);
  kind.number = format.intProperty(NoteKeys::blockNumber);
  kind.checked = format.boolProperty(NoteKeys::blockChecked);
  kind.info = format.stringProperty(NoteKeys::blockInfo);
  kind.fence = format.intProperty(NoteKeys::blockFence);
  return kind;
}

namespace {
using Case = NoteBlockKind::Case;
constexpr int kMaxIndent = 5;
}  // namespace

std::optional<NoteBlockLine> noteBlockKind(const QString& line, OrderedCounters& counters) {
  int width = 0;
  for (const QChar c : line) {
    if (c == u' ') width += 1;
    else if (c == u'\t') width += 4;
    else break;
  }
  const int level = std::min(width / 2, kMaxIndent);
  const QString trimmed = line.trimmed();
  if (trimmed.isEmpty()) return NoteBlockLine{NoteBlockKind::paragraph(), {}};
  if (trimmed == u"---" || trimmed == u"***" || trimmed == u"___") return NoteBlockLine{NoteBlockKind::divider(), {}};
  if (trimmed.startsWith(u'#')) {
    qsizetype n = 0;
    while (n < trimmed.size() && trimmed[n] == u'#') ++n;
    if (n <= 6 && n < trimmed.size() && trimmed[n] == u' ')
      return NoteBlockLine{NoteBlockKind::heading(int(n)), trimmed.mid(n + 1)};
  }
  if (trimmed.startsWith(u"> ")) return NoteBlockLine{NoteBlockKind::quote(), trimmed.mid(2)};
  if (trimmed == u">") return NoteBlockLine{NoteBlockKind::quote(), {}};
  if (trimmed.startsWith(u"- ") || trimmed.startsWith(u"* ") || trimmed.startsWith(u"+ ")) {
    const QString rest = trimmed.mid(2);
    const QString lower = rest.toLower();
    if (lower.startsWith(u"[ ] ")) return NoteBlockLine{NoteBlockKind::checkbox(level, false), rest.mid(4)};
    if (lower.startsWith(u"[x] ")) return NoteBlockLine{NoteBlockKind::checkbox(level, true), rest.mid(4)};
    if (lower == u"[ ]") return NoteBlockLine{NoteBlockKind::checkbox(level, false), {}};
    if (lower == u"[x]") return NoteBlockLine{NoteBlockKind::checkbox(level, true), {}};
    return NoteBlockLine{NoteBlockKind::bullet(level), rest};
  }
  qsizetype digits = 0;
  while (digits < trimmed.size() && trimmed[digits].isDigit()) ++digits;
  if (digits > 0 && QStringView(trimmed).sliced(digits).startsWith(u". ")) {
    const int n = (counters.count(level) ? counters[level] : 0) + 1;
    counters[level] = n;
    for (auto& [other, value] : counters) {
      if (other > level) value = 0;
    }
    return NoteBlockLine{NoteBlockKind::ordered(level, n), trimmed.mid(digits + 2)};
  }
  return std::nullopt;
}

QFont noteFont(const NoteBlockKind& kind) {
  switch (kind.kind) {
    case Case::heading:
      return Theme::systemFont(kind.level == 1 ? 18 : kind.level == 2 ? 15 : 13, QFont::DemiBold);
    case Case::code: return noteCodeFont();
    default: return Theme::systemFont(13);
  }
}

QFont noteCodeFont() { return Theme::monospacedDigitFont(12); }

}  // namespace brevio
