#pragma once

#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace brevio {

class ImportDropModel;

// The cubic ease-in-out both import views shape their time with.
double importEase(double t);
QRectF interpolateRect(const QRectF& a, const QRectF& b, double t);
// Top-left corner of the hover card for a pointer in a view of `size`.
QPointF hoverCardOrigin(const QPointF& pointer, const QSizeF& size, bool reduceMotion);

// Lies over the whole library view without taking any mouse event. While a
// drag with files hovers it dims the view, shows what dropping does and a
// card under the pointer previewing the files; after the drop it flies the
// import's row from the card into the gap the landing slot opens.
class ImportDropOverlay : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kCardWidth = 300;
  static constexpr double kBackdropOpacity = 0.85;

  // `row` draws the row the import list shows for a file name; the overlay
  // draws its own card when none is given.
  using RowPainter = std::function<QPixmap(const QString& name, const QSize& size)>;

  ImportDropOverlay(QWidget& view, ImportDropModel& model, RowPainter row = {});

  void setReduceMotion(bool reduceMotion) { m_reduceMotion = reduceMotion; }
  // The hover card as it stands for the model's current drag.
  QPixmap hoverCard() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void modelChanged();
  QPixmap rowPicture(const QString& name, const QSize& size, double lift) const;

  QPointer<QWidget> m_view;
  ImportDropModel& m_model;
  RowPainter m_row;
  bool m_reduceMotion = false;
  QTimer m_frames;
};

// Stands first among the library's status rows. While a dropped file lands
// it opens a gap as high as the row the list will show, and tells the model
// where that row will be, so the flying row ends exactly on it.
class ImportLandingSlot : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kAssumedRowHeight = 84;

  // `rowHeight` is the height of the list's row for a file name; `space` is
  // the view whose coordinates the drop model measures in.
  ImportLandingSlot(QWidget& space, ImportDropModel& model, std::function<int(const QString&)> rowHeight,
                    QWidget* parent = nullptr);

  QSize sizeHint() const override;
  int openHeight() const;

 private:
  void modelChanged();

  QPointer<QWidget> m_space;
  ImportDropModel& m_model;
  std::function<int(const QString&)> m_rowHeight;
  QTimer m_frames;
};

}  // namespace brevio
