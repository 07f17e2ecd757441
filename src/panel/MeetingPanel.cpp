#include "panel/MeetingPanel.h"

#include <QEvent>
#include <QPalette>
#include <QThread>
#include <QCoreApplication>

namespace brevio {

MeetingPanel::MeetingPanel(const QRectF& contentRect, QWidget* rootView) : BrevioPanel(contentRect, rootView) {
  keepActiveColours();
}

void MeetingPanel::changeEvent(QEvent* event) {
  BrevioPanel::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
    keepActiveColours();
  }
}

// Inactive colours become the active ones; the palette change this causes
// finds nothing left to copy.
void MeetingPanel::keepActiveColours() {
  Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
  QPalette colours = palette();
  bool differs = false;
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    const auto r = static_cast<QPalette::ColorRole>(role);
    if (colours.brush(QPalette::Inactive, r) != colours.brush(QPalette::Active, r)) {
      colours.setBrush(QPalette::Inactive, r, colours.brush(QPalette::Active, r));
      differs = true;
    }
  }
  if (differs) setPalette(colours);
}

}  // namespace brevio
