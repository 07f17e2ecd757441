#pragma once

#include <QLabel>

namespace brevio {

// A small grey label on a faint rounded plate ("You", "This computer").
class TeamChip : public QLabel {
  Q_OBJECT

 public:
  explicit TeamChip(const QString& text, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace brevio
