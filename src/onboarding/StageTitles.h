#pragma once

#include <QColor>
#include <QLabel>

namespace brevio {

// The onboarding stage's heading: 24-pt bold in the tint, centred in a
// frame exactly `width` wide, wrapping onto as many lines as it needs.
class StageHeadline : public QLabel {
  Q_OBJECT

 public:
  StageHeadline(const QString& text, const QColor& tint, int width, QWidget* parent = nullptr);
};

// The line under a heading: 13-pt (or the given size) in the tint at 55 %.
class StageSubline : public QLabel {
  Q_OBJECT

 public:
  StageSubline(const QString& text, const QColor& tint, int width, double points = 13, QWidget* parent = nullptr);
};

}  // namespace brevio
