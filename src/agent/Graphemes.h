#pragma once

#include <QList>
#include <QString>

namespace brevio {

// Text seen as user-perceived characters (extended grapheme clusters), the
// unit of every count and offset agents see, so an emoji or an accented
// letter never splits across two pages.
class GraphemeText {
 public:
  explicit GraphemeText(QString text);

  const QString& text() const { return m_text; }
  qsizetype count() const { return m_bounds.size() - 1; }

  // `length` characters from character `from`, both clamped to the text.
  QString mid(qsizetype from, qsizetype length = -1) const;
  // The QString position where character `index` starts (clamped).
  qsizetype position(qsizetype index) const;
  // How many whole characters lie before the QString position `position`.
  qsizetype indexAt(qsizetype position) const;
  // The character at `index`, as text.
  QString at(qsizetype index) const { return mid(index, 1); }

 private:
  QString m_text;
  QList<qsizetype> m_bounds;  // character starts, then the text's end
};

qsizetype graphemeCount(const QString& text);

}  // namespace brevio
