#pragma once

#include "panel/BrevioPanel.h"

namespace brevio {

// The meeting panel's window: it always draws with the colours of an active
// window, so its content keeps its active look while another window has focus.
class MeetingPanel : public BrevioPanel {
  Q_OBJECT

 public:
  MeetingPanel(const QRectF& contentRect, QWidget* rootView);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void keepActiveColours();
};

}  // namespace brevio
