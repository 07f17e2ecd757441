#include "panel/PanelRowList.h"
#include "ui/ThinScrollBar.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

namespace brevio {

PanelRowList makePanelRowList(QWidget* parent, double headerHeight, const QString& endName, int gapBeforeEnd) {
  PanelRowList list;
  list.scroll = new QScrollArea(parent);
  list.scroll->setFrameShape(QFrame::NoFrame);
  scrollWithThinBar(list.scroll);
  list.scroll->setWidgetResizable(true);
  list.scroll->viewport()->setAutoFillBackground(false);
  list.content = new QWidget;
  auto* padded = new QVBoxLayout(list.content);
  padded->setContentsMargins(18, 12 + int(std::ceil(headerHeight)), 18, 12);
  padded->setSpacing(gapBeforeEnd);
  list.rows = new QVBoxLayout;
  list.rows->setSpacing(10);
  padded->addLayout(list.rows);
  list.end = new QWidget(list.content);
  list.end->setObjectName(endName);
  list.end->setFixedHeight(1);
  padded->addWidget(list.end);
  padded->addStretch(1);
  list.scroll->setWidget(list.content);
  // The scroll area fills its content by default; the panel shows through instead.
  list.content->setAutoFillBackground(false);
  return list;
}

}  // namespace brevio
