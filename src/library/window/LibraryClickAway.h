#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace brevio {

// Whether a click on `hit` leaves the text focus alone: it lands on a text
// field or text view, or on a direct child of one (a text view's viewport).
bool clickKeepsTextFocus(const QWidget* hit);

// Ends text editing in the library window when a click lands outside a text
// input; the click itself still does its normal work. Clicks in other
// windows (the panel, popovers, menus) are not looked at.
class LibraryClickAway : public QObject {
  Q_OBJECT

 public:
  explicit LibraryClickAway(QWidget& window);
  ~LibraryClickAway() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> m_window;
};

}  // namespace brevio
