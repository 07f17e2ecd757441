#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;
class QWidget;

namespace brevio {

// A small capsule after a note's title with a word and, on hover, an
// optional tip. Drawn by the rows that carry it.
struct NoteBadge {
  QString text;
  std::optional<QString> tip;

  // The note rebuilt from a kept recording after a quit mid-meeting.
  static NoteBadge recovered();

  QSizeF size() const;
  void paint(QPainter& painter, const QRectF& rect, const QWidget* look) const;
  bool operator==(const NoteBadge& other) const = default;
};

}  // namespace brevio
