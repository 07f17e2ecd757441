#pragma once

#include "ui/Animation.h"

#include "platform/core/Clock.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace brevio {

// Where the list's shared highlight should be: the hovered row's frame in
// the list and the pointer in that row's own coordinates.
struct SlidingHoverTarget {
  QVariant id;
  QRectF rect;
  std::optional<QPointF> cursor;
  bool operator==(const SlidingHoverTarget&) const = default;
};

// A list whose rows share one hover highlight: it fades in under the first
// row the pointer enters, slides to the next one, follows its row when the
// row moves, and fades out shortly after the pointer has left every row.
// Rows are any child widgets marked with markRow(); they draw no background
// of their own, so the highlight shows through them.
class SlidingHoverList : public QWidget {
  Q_OBJECT

 public:
  explicit SlidingHoverList(double cornerRadius = 8, QWidget* parent = nullptr);
  ~SlidingHoverList() override;

  // Marks `row` (a descendant) as the list row `id`. A suppressed row draws
  // its own selection: hovering it makes the highlight leave.
  void markRow(QWidget* row, const QVariant& id, bool suppressed = false);
  void setRowSuppressed(QWidget* row, bool suppressed);

  std::optional<SlidingHoverTarget> target() const;

  // The highlight as drawn now.
  std::optional<QRectF> highlightRect() const;
  std::optional<QRectF> highlightTargetRect() const;
  std::optional<QPointF> highlightCursor() const { return m_cursor; }
  QVariant shownID() const { return m_shownID; }
  bool isVisible() const { return m_visible; }
  double highlightOpacity() const { return m_opacity.value(); }
  bool isHiding() const { return m_hideTask != nullptr; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Row {
    QPointer<QWidget> widget;
    QVariant id;
    bool suppressed = false;
    std::optional<QPointF> cursor;
  };

  void apply();
  void hideNow();
  void setRect(const QRectF& rect, bool animated);
  bool anythingMoving() const;

  double m_cornerRadius;
  std::vector<Row> m_rows;
  std::optional<SlidingHoverTarget> m_lastTarget;
  // The highlight's own state.
  bool m_hasRect = false;
  AnimatedValue m_x, m_y, m_w, m_h;
  QVariant m_shownID;
  bool m_visible = false;
  AnimatedValue m_opacity;
  std::optional<QPointF> m_cursor;
  std::unique_ptr<ClockTimer> m_hideTask;
  FrameTicker m_ticker;
};

}  // namespace brevio
