#pragma once

#include "ui/IconVector.h"

#include <QWidget>

namespace brevio {

// A small icon in the secondary label colour before a field (a tag, a
// magnifying glass); clicks pass through to what lies under it.
class IconGlyph : public QWidget {
 public:
  IconGlyph(AppIcon icon, QWidget* parent, int size = 14);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppIcon m_icon;
};

}  // namespace brevio
