#pragma once

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QSize>
#include <QWidget>

namespace brevio {

// A short label typeset once in the system font and turned into the glyphs'
// outlines, so it is filled like a shape instead of drawn as text.
struct CrispTextLayout {
  QPainterPath path;  // baseline at y = ascent, starting at x = 0
  double width = 0;
  double ascent = 0;
  double descent = 0;
  // Whole points, rounded up, as the label takes them.
  QSize frame() const;
};

// With `monospacedDigit` every digit takes the advance of the widest one and
// sits centred in it (Qt 6.4 cannot ask the font for tabular figures).
CrispTextLayout layoutCrispText(const QString& text, double size, QFont::Weight weight, bool monospacedDigit);

// The label as a widget, filled with `color`.
class CrispText : public QWidget {
  Q_OBJECT

 public:
  CrispText(const QString& text, double size, QFont::Weight weight, bool monospacedDigit, QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return m_text; }
  void setColor(const QColor& color);
  const CrispTextLayout& textLayout() const { return m_layout; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_text;
  double m_size;
  QFont::Weight m_weight;
  bool m_mono;
  QColor m_color = Qt::black;
  CrispTextLayout m_layout;
};

}  // namespace brevio
