#include "panel/CommandBox.h"

#include "ui/Icon.h"
#include "ui/RoundIconButton.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QThread>

namespace brevio {

namespace {

constexpr int notesTab = 1;
constexpr int transcriptTab = 0;
constexpr int chatTab = 2;
constexpr double outerPadding = 8;
constexpr double topPadding = 4;

void setTextColor(QWidget* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::Text, color);
  label->setPalette(palette);
}

}  // namespace

CommandBox::CommandBox(BrevioModel& model, PanelTheme, bool liquidGlass, bool inset, QWidget* parent)
    : QWidget(parent), m_model(model), m_liquidGlass(liquidGlass), m_inset(inset) {
  setCursor(Qt::IBeamCursor);
  auto* outer = new QHBoxLayout(this);
  // An inset box reaches into the room the panel leaves around itself, so it
  // keeps no side or bottom padding of its own.
  const int pad = inset ? 0 : int(outerPadding);
  outer->setContentsMargins(pad + 12, int(topPadding) + 10, pad + 12, pad + 10);
  outer->setSpacing(10);

  auto* slot = new QWidget(this);
  slot->setFixedSize(20, 20);
  RoundIconButtonOptions options;
  options.size = 20;
  options.tip = QStringLiteral("Add an image: pick a file, or paste / drag one in");
  m_image = new RoundIconButton(
      options, QStringLiteral("Add an image"),
      [this] {
        if (m_model.onPickImage()) m_model.onPickImage()();
      },
      ButtonLabel{}, slot);
  m_image->setGlyph(iconLabel(AppIcon::image, 16, [this] { return Theme::secondaryLabel(m_image); }));
  m_image->setGeometry(0, 0, 20, 20);
  m_image->setCursor(Qt::ArrowCursor);
  m_sparkle = new Icon(AppIcon::sparkle, 14, [](const QWidget* w) { return Theme::secondaryLabel(w); },
                       IconWeight::bold, IconMotionVariant::standard, false, slot);
  m_sparkle->setGeometry(3, 3, 14, 14);
  outer->addWidget(slot, 0, Qt::AlignVCenter);

  m_field = new QLineEdit(this);
  m_field->setFrame(false);
  m_field->setFont(Theme::systemFont(13));
  m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
  m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
  m_field->installEventFilter(this);
  outer->addWidget(m_field, 1, Qt::AlignVCenter);

  m_placeholder = new QLabel(m_field);
  m_placeholder->setFont(Theme::systemFont(13));
  m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);

  m_return = new QLabel(QStringLiteral("\u23CE"), this);
  m_return->setFont(Theme::systemFont(11, QFont::Medium));
  outer->addWidget(m_return, 0, Qt::AlignVCenter);

  connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) { setDraft(text); });
  connect(m_field, &QLineEdit::returnPressed, this, [this] { submit(); });
  connect(&m_model, &BrevioModel::changed, this, [this] { refresh(); });
  refresh();
}

bool CommandBox::notesMode() const { return m_model.recordingTab() == notesTab; }

QString CommandBox::draft() const { return notesMode() ? m_model.draftNote() : m_model.draftQuery(); }

void CommandBox::setDraft(const QString& text) {
  if (notesMode()) {
    m_model.setDraftNote(text);
  } else {
    m_model.setDraftQuery(text);
  }
}

// Colours follow the appearance of wherever the box is shown.
void CommandBox::applyColors() {
  setTextColor(m_field, Theme::primaryLabel(this));
  // The floating card's glass lets a dark desktop picture through in light
  // and a bright one in dark: the hint takes the secondary grey, which keeps
  // 3:1 over either, where ink at 0.45 fell to 2.4:1.
  setTextColor(m_placeholder, m_liquidGlass ? Theme::primaryLabel(this, 0.8) : Theme::secondaryLabel(this));
  setTextColor(m_return, Theme::tertiaryLabel(this));
}

void CommandBox::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  applyColors();
}

void CommandBox::refresh() {
  const bool notes = notesMode();
  m_image->setVisible(notes);
  m_sparkle->setVisible(!notes);
  const QString text = draft();
  if (m_field->text() != text) m_field->setText(text);
  m_placeholder->setText(notes ? QStringLiteral("Add a note\u2026") : QStringLiteral("Ask about this meeting\u2026"));
  m_placeholder->adjustSize();
  m_placeholder->move(0, (m_field->height() - m_placeholder->height()) / 2);
  m_placeholder->setVisible(text.isEmpty());
  m_return->setVisible(!text.isEmpty());
}

void CommandBox::submit() {
  Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
  // The field empties whatever it held; the handlers ignore what is blank.
  if (notesMode()) {
    const QString text = m_model.draftNote();
    m_model.setDraftNote(QString());
    if (m_model.onAddNote()) m_model.onAddNote()(text);
  } else {
    const QString text = m_model.draftQuery();
    m_model.setDraftQuery(QString());
    if (m_model.onChat()) m_model.onChat()(text);
    if (m_model.recordingTab() == transcriptTab) m_model.setRecordingTab(chatTab);
  }
  refresh();
}

void CommandBox::setPlates(double plates) {
  m_plates = plates;
  update();
}

QRectF CommandBox::boxRect() const {
  const double pad = m_inset ? 0 : outerPadding;
  return QRectF(rect()).adjusted(pad, topPadding, -pad, -pad);
}

void CommandBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = boxRect();
  QPainterPath shape;
  shape.addRoundedRect(box, 12, 12);
  if (m_liquidGlass) {
    painter.setOpacity(m_plates);
    painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.3f));
    painter.setOpacity(1);
  } else {
    painter.fillPath(shape, Theme::primaryLabel(this, 0.07));
  }
  // The border is stroked inside the edge.
  QPainterPath inner;
  inner.addRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), 11.75, 11.75);
  painter.setPen(QPen(Theme::primaryLabel(this, 0.12), 0.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(inner);
}

// A picture on the clipboard is added to the meeting rather than pasted as text.
bool CommandBox::pasteImage() {
  const QMimeData* clipboard = QApplication::clipboard()->mimeData();
  if (!clipboard || !clipboard->hasImage()) return false;
  const QImage image = qvariant_cast<QImage>(clipboard->imageData());
  if (image.isNull()) return false;
  if (m_model.onAddImage()) m_model.onAddImage()(image);
  if (m_model.recordingTab() != notesTab) m_model.setRecordingTab(notesTab);
  return true;
}

bool CommandBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_field) {
    if (event->type() == QEvent::FocusIn) Q_EMIT focusChanged(true);
    if (event->type() == QEvent::FocusOut) Q_EMIT focusChanged(false);
    if (event->type() == QEvent::Resize) refresh();
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste) &&
        pasteImage()) {
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace brevio
