#pragma once

#include "ui/IconVector.h"

#include <QWidget>

#include <functional>

namespace brevio {

class StyledButton;

// A dismissible card of the sidebar that points the user somewhere: a
// glyph, two lines and a small close button on the status-row surface.
class SidebarPromoRow : public QWidget {
  Q_OBJECT

 public:
  struct Content {
    AppIcon icon = AppIcon::gift;
    QString title;
    QString line;
    QString hint;       // what pressing the row does, for assistive technology
    QString hideLabel;  // the close button's label
    std::function<void()> open;
    std::function<void()> hide;
  };

  explicit SidebarPromoRow(Content content, QWidget* parent = nullptr);

  StyledButton* closeButton() const { return m_close; }
  QWidget* rowButton() const { return m_row; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Content m_content;
  QWidget* m_row = nullptr;
  StyledButton* m_close = nullptr;
};

}  // namespace brevio
