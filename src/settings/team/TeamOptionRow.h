#pragma once

#include "ui/IconVector.h"

#include <QAbstractButton>

#include <functional>

namespace brevio {

class HoverSurface;

// One of the large choices of the Team tab's first screen: a glyph, a title,
// a short explanation of at most two lines and a chevron, on a faint rounded
// plate that lights under the pointer. A click anywhere on it runs the
// action once.
class TeamOptionRow : public QAbstractButton {
  Q_OBJECT

 public:
  TeamOptionRow(AppIcon icon, const QString& title, const QString& detail, std::function<void()> action,
                QWidget* parent = nullptr);

  AppIcon icon() const { return m_icon; }
  const QString& detail() const { return m_detail; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double textWidth(double width) const;
  double detailHeight(double width) const;

  AppIcon m_icon;
  QString m_detail;
  HoverSurface* m_hover;
};

}  // namespace brevio
