#pragma once

#include <QWidget>

#include <functional>
#include <optional>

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
  // How the set-up was left: finished, left without finishing (continue
  // without, back at the first step), or put away with Escape.
  enum class WayOut { finished, leftUnfinished, putAway };

  DictationSetupModal(std::function<void()> onClose, QWidget* parent = nullptr);
  ~DictationSetupModal() override;

  DictationSetupModel& model() const { return *m_model; }
  DictationSetupFlow* flow() const { return m_flow; }
  QWidget* card() const { return m_card; }
  bool isClosing() const { return m_closing; }
  // Set once the card closes; read it in `onClose`.
  std::optional<WayOut> wayOut() const { return m_wayOut; }
  void close(WayOut way);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeCard();
  void putAway();

  std::function<void()> m_onClose;
  DictationSetupModel* m_model;
  QWidget* m_card;
  DictationSetupFlow* m_flow;
  bool m_closing = false;
  std::optional<WayOut> m_wayOut;
};

}  // namespace brevio
