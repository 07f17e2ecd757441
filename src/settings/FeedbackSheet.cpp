#include "settings/FeedbackSheet.h"

#include "settings/SettingsWidgets.h"
#include "ui/Icon.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsFields.h"
#include "ui/Theme.h"
#include "ui/ThinScrollBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace brevio {

FeedbackSheet::FeedbackSheet(FeedbackForm* form, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), m_form(form), m_onClose(std::move(onClose)) {
  setObjectName(QStringLiteral("feedbackSheet"));
  form->setParent(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  m_pages = new QStackedWidget(this);
  outer->addWidget(m_pages);

  auto* editing = new QWidget(m_pages);
  auto* column = new QVBoxLayout(editing);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  column->addWidget(settingsText(QStringLiteral("Send feedback"), 20, false, editing, true));
  column->addWidget(settingsText(QStringLiteral("Your message, your email address, the page you opened this from "
                                                "and Tavlin's version are sent. No transcripts, notes, audio or logs."),
                                 11, true, editing));
  m_message = new QPlainTextEdit(editing);
  m_message->setObjectName(QStringLiteral("feedbackMessageField"));
  m_message->setAccessibleName(QStringLiteral("Message"));
  m_message->setFont(Theme::system13());
  m_message->setFixedHeight(96);
  scrollWithThinBar(m_message);
  m_message->setPlainText(form->message());
  column->addWidget(m_message);
  m_overLimit = new SettingCaption(QString(), SettingCaption::Tone::warning, false, editing);
  column->addWidget(m_overLimit);
  m_email = new BrevioField(BrevioField::FocusSource::own, 32.0, editing);
  m_email->setObjectName(QStringLiteral("feedbackEmailField"));
  m_email->lineEdit()->setAccessibleName(QStringLiteral("Your email"));
  m_email->lineEdit()->setPlaceholderText(QStringLiteral("Your email"));
  m_email->lineEdit()->setText(form->email());
  column->addWidget(m_email);
  m_emailNote = new SettingCaption(QString(), SettingCaption::Tone::info, false, editing);
  column->addWidget(m_emailNote);
  m_failure = new SettingCaption(QString(), SettingCaption::Tone::warning, false, editing);
  column->addWidget(m_failure);
  column->addStretch(1);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  buttons->addWidget(new SettingsPrimaryButton(QStringLiteral("Cancel"), true, [this] { m_onClose(); }, editing));
  m_send = new SettingsPrimaryButton(QStringLiteral("Send"), false, [this] { m_form->send(); }, editing);
  m_send->setObjectName(QStringLiteral("feedbackSendButton"));
  buttons->addWidget(m_send);
  column->addLayout(buttons);
  m_pages->addWidget(editing);

  auto* thanks = new QWidget(m_pages);
  auto* thanksColumn = new QVBoxLayout(thanks);
  thanksColumn->setContentsMargins(20, 20, 20, 20);
  thanksColumn->setSpacing(12);
  thanksColumn->addStretch(1);
  thanksColumn->addWidget(new Icon(AppIcon::checkCircle, 16, [](const QWidget* w) { return Theme::secondaryLabel(w); },
                                   IconWeight::bold, IconMotionVariant::standard, false, thanks),
                          0, Qt::AlignHCenter);
  auto* arrived = settingsText(QStringLiteral("Thanks. Your message arrived."), 13, false, thanks);
  arrived->setAlignment(Qt::AlignHCenter);
  thanksColumn->addWidget(arrived);
  m_thanksAddress = settingsText(QString(), 11, true, thanks);
  m_thanksAddress->setAlignment(Qt::AlignHCenter);
  thanksColumn->addWidget(m_thanksAddress);
  thanksColumn->addWidget(new SettingsPrimaryButton(QStringLiteral("Close"), true, [this] { m_onClose(); }, thanks), 0,
                          Qt::AlignHCenter);
  thanksColumn->addStretch(1);
  m_pages->addWidget(thanks);

  connect(m_message, &QPlainTextEdit::textChanged, this, [this] { m_form->setMessage(m_message->toPlainText()); });
  connect(m_email->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) { m_form->setEmail(text); });
  connect(m_form, &FeedbackForm::changed, this, &FeedbackSheet::refresh);
  refresh();
  m_message->setFocus();
}

bool FeedbackSheet::showsThanks() const { return m_pages->currentIndex() == 1; }

void FeedbackSheet::refresh() {
  if (std::holds_alternative<FeedbackForm::Sent>(m_form->phase())) {
    m_thanksAddress->setText(QStringLiteral("An answer goes to ") + m_form->email().trimmed() + QLatin1Char('.'));
    m_pages->setCurrentIndex(1);
    return;
  }
  const std::optional<QString> overLimit = m_form->messageOverLimit();
  m_overLimit->setText(overLimit.value_or(QString()));
  m_overLimit->setVisible(overLimit.has_value());
  const FeedbackForm::EmailNote note = m_form->emailNote();
  m_emailNote->setText(note.line);
  m_emailNote->setTone(note.problem ? SettingCaption::Tone::warning : SettingCaption::Tone::info);
  const auto* failed = std::get_if<FeedbackForm::Failed>(&m_form->phase());
  m_failure->setText(failed ? failed->line : QString());
  m_failure->setVisible(failed != nullptr);
  const bool sending = std::holds_alternative<FeedbackForm::Sending>(m_form->phase());
  // Without a relay address there is nowhere to send to; the button says so.
  const QString title = sending                       ? QStringLiteral("Sending…")
                        : !m_form->endpoint().has_value() ? QStringLiteral("No feedback address set")
                                                          : QStringLiteral("Send");
  setButtonTitle(m_send, title);
  m_send->setEnabled(m_form->canSend());
}

}  // namespace brevio
