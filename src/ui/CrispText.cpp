#include "ui/CrispText.h"

#include "ui/Theme.h"

#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QSet>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

// Places a run's glyphs again with every digit at the widest digit's advance.
// `shifts` centres each digit in its advance; `end` is where the run ends.
QList<QPointF> tabularPositions(const QRawFont& font, const QList<quint32>& glyphs, const QList<QPointF>& positions,
                                QList<double>& shifts, double& end) {
  const QList<quint32> digitGlyphs = font.glyphIndexesForString(QStringLiteral("0123456789"));
  const QSet<quint32> digits(digitGlyphs.begin(), digitGlyphs.end());
  double widest = 0;
  for (const QPointF& a : font.advancesForGlyphIndexes(digitGlyphs)) widest = std::max(widest, a.x());
  const QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
  QList<QPointF> placed;
  double x = positions.isEmpty() ? 0 : positions.first().x();
  for (qsizetype i = 0; i < glyphs.size(); ++i) {
    const bool digit = digits.contains(glyphs.at(i));
    const double advance = digit ? widest : advances.at(i).x();
    shifts.append(digit ? (widest - advances.at(i).x()) / 2 : 0);
    placed.append(QPointF(x, positions.at(i).y()));
    x += advance;
  }
  end = x;
  return placed;
}

}  // namespace

QSize CrispTextLayout::frame() const {
  return QSize(int(std::ceil(width - 1e-9)), int(std::ceil(ascent + descent - 1e-9)));
}

CrispTextLayout layoutCrispText(const QString& text, double size, QFont::Weight weight, bool monospacedDigit) {
  CrispTextLayout out;
  if (text.isEmpty()) return out;
  QTextLayout layout(text, Theme::systemFont(size, weight));
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setNumColumns(int(text.size()));  // one line, never wrapped
  layout.endLayout();
  out.ascent = line.ascent();
  out.descent = line.descent();
  out.width = line.naturalTextWidth();

  double end = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    const QRawFont font = run.rawFont();  // the run's own font, a fallback where the system font lacks a glyph
    if (!font.isValid()) continue;
    const QList<quint32> glyphs = run.glyphIndexes();
    QList<QPointF> positions = run.positions();
    QList<double> shifts;
    if (monospacedDigit) {
      double runEnd = 0;
      positions = tabularPositions(font, glyphs, positions, shifts, runEnd);
      end = std::max(end, runEnd);
    }
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
      const QPainterPath outline = font.pathForGlyph(glyphs.at(i));
      if (outline.isEmpty()) continue;  // a space adds its advance, no outline
      const double x = positions.at(i).x() + (shifts.isEmpty() ? 0 : shifts.at(i));
      out.path.addPath(outline.translated(x, out.ascent));
    }
  }
  if (monospacedDigit) out.width = end;
  return out;
}

CrispText::CrispText(const QString& text, double size, QFont::Weight weight, bool monospacedDigit, QWidget* parent)
    : QWidget(parent), m_size(size), m_weight(weight), m_mono(monospacedDigit) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setText(text);
}

void CrispText::setText(const QString& text) {
  m_text = text;
  m_layout = layoutCrispText(text, m_size, m_weight, m_mono);
  setFixedSize(m_layout.frame());
  update();
}

void CrispText::setColor(const QColor& color) {
  m_color = color;
  update();
}

QSize CrispText::sizeHint() const { return m_layout.frame(); }

void CrispText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(m_layout.path, m_color);
}

}  // namespace brevio
