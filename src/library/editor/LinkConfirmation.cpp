#include "library/editor/LinkConfirmation.h"

#include "ui/Theme.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace brevio {

LinkConfirmation::LinkConfirmation(const QUrl& url, const QString& application, QWidget* parent)
    : QDialog(parent), m_url(url) {
  setWindowTitle(QStringLiteral("Open Link"));
  setAccessibleName(QStringLiteral("Open link"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 18, 20, 16);
  layout->setSpacing(8);
  m_message = new QLabel(application.isEmpty() ? QStringLiteral("Open this link outside Tavlin?")
                                               : QStringLiteral("Open this link in %1?").arg(application),
                         this);
  m_message->setTextFormat(Qt::PlainText);
  m_message->setFont(Theme::systemFont(13, QFont::DemiBold));
  layout->addWidget(m_message);
  auto* info = new QLabel(QStringLiteral("This link is in a note, and notes can come from someone else. It goes to:"), this);
  info->setTextFormat(Qt::PlainText);
  info->setWordWrap(true);
  info->setFont(Theme::systemFont(12));
  layout->addWidget(info);

  m_address = new QPlainTextEdit(url.toString(QUrl::FullyEncoded), this);
  m_address->setReadOnly(true);
  m_address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(11);
  m_address->setFont(mono);
  m_address->setFixedWidth(340);
  m_address->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // As tall as the address needs, between one line and a few.
  const QFontMetrics metrics(mono);
  const int width = 340 - 8 - m_address->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const QRect wrapped = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWrapAnywhere, m_address->toPlainText());
  m_address->setFixedHeight(std::clamp(wrapped.height() + 14, 22, 96));
  m_address->setWordWrapMode(QTextOption::WrapAnywhere);
  layout->addWidget(m_address);

  auto* buttons = new QDialogButtonBox(this);
  m_open = buttons->addButton(QStringLiteral("Open"), QDialogButtonBox::AcceptRole);
  m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  m_open->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

QString LinkConfirmation::message() const { return m_message->text(); }

QString LinkConfirmation::address() const { return m_address->toPlainText(); }

}  // namespace brevio
