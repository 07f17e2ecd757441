#pragma once

#include <QWidget>

#include <functional>

namespace brevio {

class DictationSetupFlow;
class DictationSetupModel;

// The first-run dictation set-up as a card over the dimmed library window.
// It owns its set-up model, runs the model's watch while shown and closes on
// finishing, on leaving without finishing and on Escape (which turns
// dictation off again when it was off before). `onClose` runs once, when the
// card has gone.
class DictationSetupModal : public QWidget {
  Q_OBJECT

 public:
  DictationSetupModal(std::function<void()> onClose, QWidget* parent = nullptr);
  ~DictationSetupModal() override;

  DictationSetupModel& model() const { return *m_model; }
  DictationSetupFlow* flow() const { return m_flow; }
  QWidget* card() const { return m_card; }
  bool isClosing() const { return m_closing; }
  void close();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeCard();

  std::function<void()> m_onClose;
  DictationSetupModel* m_model;
  QWidget* m_card;
  DictationSetupFlow* m_flow;
  bool m_closing = false;
};

}  // namespace brevio
