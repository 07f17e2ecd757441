#include "library/editor/NoteBlockKind.h"

#include <QTextBlockFormat>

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

}  // namespace brevio
