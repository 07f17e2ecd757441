#pragma once

#include <QLabel>

class QTextLayout;

namespace brevio {

// A plain-text label that never asks for more width than it is given, so no
// text of any length can widen the row, card or pane around it. It either
// keeps to one line, cut with "…" (the whole text then shows as its tooltip),
// or wraps, at word boundaries and inside a word too long for a line.
class FittingLabel : public QLabel {
  Q_OBJECT

 public:
  enum class Fit { elide, wrap };

  FittingLabel(const QString& text, Fit fit, QWidget* parent = nullptr);

  Fit fit() const { return m_fit; }
  // Whether the text drawn is shorter than the text: only an elided line is.
  bool isCut() const;
  // What the label draws on its one line (elide), else the text.
  QString shownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // Whether a word of the text is longer than a line `width` wide, which
  // QLabel's own wrapping would let run past the label's edge.
  bool holdsOverlongWord(int width) const;
  void layOut(QTextLayout& layout, int width) const;

  Fit m_fit;
};

}  // namespace brevio
