#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace brevio {

// A sheet over the window that holds `anchor`: a dimmed backdrop and a card
// of a fixed size holding `content`. It follows the window's size; Escape and
// a click on the backdrop run `onDismiss` (the owner then closes the sheet).
class SettingsSheet : public QWidget {
  Q_OBJECT

 public:
  SettingsSheet(QWidget* anchor, QWidget* content, QSize cardSize, std::function<void()> onDismiss);

  QWidget* card() const { return m_card; }
  QWidget* content() const { return m_content; }
  // Removes the sheet.
  void closeSheet();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void fit();
  void applyPalette();

  QWidget* m_card;
  QWidget* m_content;
  QSize m_cardSize;
  std::function<void()> m_onDismiss;
};

}  // namespace brevio
