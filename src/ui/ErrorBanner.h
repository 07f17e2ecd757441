#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace brevio {

class Icon;
class RoundIconButton;
class StyledButton;

// The orange warning strip above a panel's content: a warning glyph, the
// message, an optional action button and an optional dismiss button. It keeps
// no state: its caller shows it, fills it and takes it away.
class ErrorBanner : public QWidget {
  Q_OBJECT

 public:
  struct Content {
    QString text;
    std::optional<QString> actionLabel;
    std::function<void()> action;
    std::function<void()> onDismiss;
  };

  explicit ErrorBanner(Content content, QWidget* parent = nullptr);

  // Replaces what the banner says and offers, whole.
  void setContent(Content content);
  const Content& content() const { return m_content; }

  QLabel* messageLabel() const { return m_message; }
  StyledButton* actionButton() const { return m_action; }
  RoundIconButton* dismissButton() const { return m_dismiss; }
  Icon* glyph() const { return m_glyph; }

  // The strip inside the outer margins.
  QRectF stripRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildButtons();

  Content m_content;
  QHBoxLayout* m_row = nullptr;
  Icon* m_glyph = nullptr;
  QLabel* m_message = nullptr;
  StyledButton* m_action = nullptr;
  RoundIconButton* m_dismiss = nullptr;
};

}  // namespace brevio
