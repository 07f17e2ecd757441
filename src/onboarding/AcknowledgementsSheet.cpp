#include "onboarding/AcknowledgementsSheet.h"

#include "onboarding/LicenseParagraphs.h"
#include "ui/LibraryButtons.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsFields.h"
#include "ui/Theme.h"
#include "ui/ThinScrollBar.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace brevio {

namespace {

QLabel* text(const QString& content, const QFont& font, bool secondary, QWidget* parent) {
  auto* label = new QLabel(content, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, secondary ? Theme::secondaryLabel(parent) : Theme::primaryLabel(parent));
  label->setPalette(palette);
  return label;
}

// An address as a one-line link, shortened in the middle when it is long.
class AcknowledgementLink : public QAbstractButton {
 public:
  AcknowledgementLink(const QUrl& url, QWidget* parent) : QAbstractButton(parent), m_url(url) {
    setText(linkLabel(url));
    setFont(Theme::system11());
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text());
    setAccessibleDescription(QStringLiteral("Opens ") + url.toString());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] { QDesktopServices::openUrl(m_url); });
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 2, metrics.height() + 2);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(Theme::secondaryLabel(this));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, width()));
  }

 private:
  QUrl m_url;
};

// The licence's backdrop: a faint rounded plate behind the scrolling text.
class LicensePlate : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(plate, Theme::primaryLabel(this, 0.04));
  }
};

QScrollArea* transparentScroll(QWidget* content, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scrollWithThinBar(scroll);
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  scroll->setWidget(content);
  return scroll;
}

}  // namespace

AcknowledgementsSheet::AcknowledgementsSheet(std::function<void()> onClose, std::optional<Acknowledgement> open,
                                             QWidget* parent)
    : QWidget(parent), m_onClose(std::move(onClose)), m_open(std::move(open)) {
  setObjectName(QStringLiteral("acknowledgementsSheet"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  m_pages = new QStackedWidget(this);
  outer->addWidget(m_pages);
  m_pages->addWidget(buildList());
  m_detail = new QWidget(m_pages);
  m_pages->addWidget(m_detail);
  if (m_open) showLicense(*m_open);
}

QWidget* AcknowledgementsSheet::buildList() {
  auto* page = new QWidget(m_pages);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  column->addWidget(text(QStringLiteral("Acknowledgements"), Theme::system20Semibold(), false, page));
  column->addWidget(
      text(QStringLiteral("Tavlin is built on these open-source projects and models."), Theme::system11(), true, page));
  auto* rows = new QWidget();
  auto* rowColumn = new QVBoxLayout(rows);
  rowColumn->setContentsMargins(0, 0, 0, 0);
  rowColumn->setSpacing(0);
  for (const Acknowledgement& entry : allAcknowledgements()) rowColumn->addWidget(buildRow(entry, rows));
  rowColumn->addStretch(1);
  column->addWidget(transparentScroll(rows, page), 1);
  auto* done = new SettingsPrimaryButton(QStringLiteral("Done"), true, [this] { m_onClose(); }, page);
  done->setObjectName(QStringLiteral("acknowledgementsDone"));
  column->addWidget(new LibraryButtonPair({done}, page));
  return page;
}

QWidget* AcknowledgementsSheet::buildRow(const Acknowledgement& entry, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("acknowledgement-") + entry.id);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 8, 0, 8);
  line->setSpacing(16);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  texts->addWidget(text(entry.name, Theme::system13(), false, row));
  texts->addWidget(new SettingCaption(entry.summary, SettingCaption::Tone::info, false, row));
  texts->addWidget(text(entry.license, Theme::system11(), true, row));
  texts->addWidget(new AcknowledgementLink(entry.url, row));
  line->addLayout(texts, 1);
  line->addSpacing(12);
  auto* license = new SettingsSecondaryButton(QStringLiteral("License"), true, false,
                                              [this, entry] { showLicense(entry); }, row);
  license->setObjectName(QStringLiteral("license-") + entry.id);
  line->addWidget(license, 0, Qt::AlignVCenter);
  return row;
}

void AcknowledgementsSheet::showLicense(const Acknowledgement& entry) {
  m_open = entry;
  fillDetail();
  m_pages->setCurrentWidget(m_detail);
}

void AcknowledgementsSheet::showList() {
  m_open.reset();
  m_paragraphs.clear();
  m_links.clear();
  m_pages->setCurrentIndex(0);
}

void AcknowledgementsSheet::fillDetail() {
  // The licence is read afresh for each showing; nothing is kept between them.
  QWidget* previous = m_detail;
  m_detail = new QWidget(m_pages);
  m_pages->addWidget(m_detail);
  m_pages->removeWidget(previous);
  previous->deleteLater();
  auto* column = new QVBoxLayout(m_detail);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  const Acknowledgement& entry = *m_open;
  column->addWidget(text(entry.name, Theme::system20Semibold(), false, m_detail));
  auto* facts = new QVBoxLayout();
  facts->setSpacing(3);
  facts->addWidget(text(entry.license, Theme::system11(), true, m_detail));
  m_links.clear();
  if (entry.licenseURL) m_links.append(*entry.licenseURL);
  m_links.append(entry.url);
  for (const QUrl& url : std::as_const(m_links)) facts->addWidget(new AcknowledgementLink(url, m_detail));
  column->addLayout(facts);

  m_paragraphs = licenseParagraphs(licenseText(entry));
  auto* plate = new LicensePlate(m_detail);
  auto* plateLayout = new QVBoxLayout(plate);
  plateLayout->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget();
  auto* paragraphs = new QVBoxLayout(body);
  paragraphs->setContentsMargins(10, 10, 10, 10);
  paragraphs->setSpacing(10);
  for (const QString& paragraph : std::as_const(m_paragraphs)) {
    QLabel* label = text(paragraph, Theme::system11(), false, body);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    paragraphs->addWidget(label);
  }
  paragraphs->addStretch(1);
  QScrollArea* scroll = transparentScroll(body, plate);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  plateLayout->addWidget(scroll);
  column->addWidget(plate, 1);

  auto* back = new SettingsSecondaryButton(QStringLiteral("Back"), true, false, [this] { showList(); }, m_detail);
  back->setObjectName(QStringLiteral("acknowledgementsBack"));
  auto* done = new SettingsPrimaryButton(QStringLiteral("Done"), true, [this] { m_onClose(); }, m_detail);
  done->setObjectName(QStringLiteral("acknowledgementsDetailDone"));
  column->addWidget(new LibraryButtonPair({back, done}, m_detail));
}

}  // namespace brevio
