#pragma once

#include "settings/FeedbackForm.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace brevio {

class BrevioField;
class SettingCaption;
class SettingsPrimaryButton;

// The "Send feedback" form: the message, the reply address, what is sent,
// and after a successful send the thank-you view.
class FeedbackSheet : public QWidget {
  Q_OBJECT

 public:
  static constexpr QSize kSize{460, 440};

  FeedbackSheet(FeedbackForm* form, std::function<void()> onClose, QWidget* parent = nullptr);

  FeedbackForm* form() const { return m_form; }
  QPlainTextEdit* messageEditor() const { return m_message; }
  BrevioField* emailField() const { return m_email; }
  SettingCaption* overLimitCaption() const { return m_overLimit; }
  SettingCaption* emailCaption() const { return m_emailNote; }
  SettingCaption* failureCaption() const { return m_failure; }
  SettingsPrimaryButton* sendButton() const { return m_send; }
  bool showsThanks() const;
  QLabel* thanksAddress() const { return m_thanksAddress; }

 private:
  void refresh();

  FeedbackForm* m_form;
  std::function<void()> m_onClose;
  QStackedWidget* m_pages = nullptr;
  QPlainTextEdit* m_message = nullptr;
  BrevioField* m_email = nullptr;
  SettingCaption* m_overLimit = nullptr;
  SettingCaption* m_emailNote = nullptr;
  SettingCaption* m_failure = nullptr;
  SettingsPrimaryButton* m_send = nullptr;
  QLabel* m_thanksAddress = nullptr;
};

}  // namespace brevio
