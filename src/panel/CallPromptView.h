#pragma once

#include <QWidget>

#include <functional>

namespace brevio {

class CallAppIcon;
class CallPromptState;
class PillButton;
class PillDismissButton;

// The call prompt's capsule: the application's icon, the call's name, a red
// "Record" button and a dismiss button, 40 points tall, 6 points below the
// top of its window.
class CallPromptView : public QWidget {
  Q_OBJECT

 public:
  CallPromptView(CallPromptState& state, std::function<void()> onRecord, std::function<void()> onDismiss,
                 QWidget* parent = nullptr);

  static constexpr double kCapsuleHeight = 40;
  static constexpr double kTopInset = 6;

  QRectF capsuleRect() const;
  // The title as drawn, cut with an ellipsis when it does not fit.
  QString shownTitle() const;
  PillButton* recordButton() const { return m_record; }
  PillDismissButton* dismissButton() const { return m_dismiss; }
  CallAppIcon* appIcon() const { return m_icon; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void stateChanged();
  void layoutRow();
  QRectF titleRect() const;

  CallPromptState& m_state;
  CallAppIcon* m_icon = nullptr;
  PillButton* m_record = nullptr;
  PillDismissButton* m_dismiss = nullptr;
};

}  // namespace brevio
