#pragma once

#include <QString>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace brevio {

// A tab's rows in a scroll area that passes beneath the tabs' header: the
// first row starts below the header, and the panel shows through around them.
struct PanelRowList {
  QScrollArea* scroll = nullptr;
  QWidget* content = nullptr;
  QVBoxLayout* rows = nullptr;
  // A one-pixel marker after the last row, to scroll to.
  QWidget* end = nullptr;
};

PanelRowList makePanelRowList(QWidget* parent, double headerHeight, const QString& endName, int gapBeforeEnd);

}  // namespace brevio
