#include "panel/LiveNotesTab.h"

#include "panel/PanelRowList.h"
#include "ui/EmptyState.h"
#include "ui/Theme.h"
#include "ui/TimeCode.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace brevio {

namespace {

constexpr double timeCodeWidth = 46;
constexpr double rowSpacing = 8;
constexpr double maxPictureHeight = 150;
constexpr double unmeasuredWidth = 400;

void setTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

// A picture clipped to a rounded rectangle with a faint inner border.
class NotePicture : public QWidget {
 public:
  NotePicture(QImage image, QSizeF drawn, QWidget* parent)
      : QWidget(parent), m_image(std::move(image)), m_drawn(drawn) {
    setFixedSize(QSize(int(std::round(drawn.width())), int(std::round(drawn.height()))));
  }
  QSizeF drawnSize() const { return m_drawn; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.setClipPath(shape);
    painter.drawImage(QRectF(rect()), m_image);
    painter.setClipping(false);
    QPainterPath inner;
    inner.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 7.75, 7.75);
    painter.setPen(QPen(Theme::primaryLabel(this, 0.12), 0.5));
    painter.drawPath(inner);
  }

 private:
  QImage m_image;
  QSizeF m_drawn;
};

}  // namespace

QSizeF livePictureSize(QSizeF picture, double listWidth) {
  if (picture.width() <= 0 || picture.height() <= 0) return {0, 0};
  double available = listWidth - timeCodeWidth - rowSpacing;
  if (available <= 1) available = unmeasuredWidth;
  const double scale = std::min(maxPictureHeight / picture.height(), available / picture.width());
  return {picture.width() * scale, picture.height() * scale};
}

LiveNotesTab::LiveNotesTab(BrevioModel& model, bool liquidGlass, double headerHeight, double& listWidth,
                           QWidget* parent)
    : QWidget(parent), m_model(model), m_liquidGlass(liquidGlass), m_headerHeight(headerHeight),
      m_listWidth(listWidth) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_empty = new EmptyState({EmptyState::Mark::glyph(AppIcon::pencil), QStringLiteral("Type a note, or paste an image"),
                            QStringLiteral("They're timestamped and saved with the meeting."), {}, {}, HoverRole::normal,
                            {}, {}},
                           this);
  m_empty->setContentsMargins(0, int(std::ceil(headerHeight)), 0, 0);
  layout->addWidget(m_empty);

  const PanelRowList list = makePanelRowList(this, headerHeight, QStringLiteral("notes-end"), 0);
  m_list = list.scroll;
  m_content = list.content;
  m_rows = list.rows;
  m_end = list.end;
  layout->addWidget(m_list);

  connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
    m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->maximum());
  });
  connect(&m_model, &BrevioModel::didChange, this, [this](BrevioModel::Property property) {
    if (property == BrevioModel::Property::liveNotes) refresh();
  });
  refresh();
}

void LiveNotesTab::refresh() {
  const QList<LiveNote>& notes = m_model.liveNotes();
  m_empty->setVisible(notes.isEmpty());
  m_list->setVisible(!notes.isEmpty());
  if (m_built && notes == m_shown) return;
  const bool grew = notes.size() != m_shown.size();
  m_shown = notes;
  m_built = true;
  rebuildRows();
  QTimer::singleShot(0, this, [self = QPointer<LiveNotesTab>(this), grew] {
    if (!self) return;
    if (self->m_list->isVisible()) self->measure();
    // A new note always brings the end into view.
    if (grew) self->m_list->verticalScrollBar()->setValue(self->m_list->verticalScrollBar()->maximum());
  });
}

void LiveNotesTab::rebuildRows() {
  while (QLayoutItem* item = m_rows->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  const QColor timeColor = m_liquidGlass ? Theme::primaryLabel(this, 0.8) : Theme::tertiaryLabel(this);
  for (const LiveNote& note : m_shown) {
    auto* row = new QWidget(m_content);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(int(rowSpacing));
    auto* time = new QLabel(formatTimeCode(note.at), row);
    time->setObjectName(QStringLiteral("time"));
    time->setFont(Theme::monospacedDigitFont(11, QFont::Medium));
    time->setFixedWidth(int(timeCodeWidth));
    time->setContentsMargins(0, 1, 0, 0);
    setTextColor(time, timeColor);
    line->addWidget(time, 0, Qt::AlignTop);

    // Read again on every build, so a picture that went away falls back to the text.
    QImage picture;
    if (note.imagePath) picture = QImageReader(*note.imagePath).read();
    if (!picture.isNull()) {
      const QSizeF size = livePictureSize(QSizeF(picture.size()) / picture.devicePixelRatio(), m_listWidth);
      line->addWidget(new NotePicture(picture, size, row), 0, Qt::AlignTop | Qt::AlignLeft);
      line->addStretch(1);
    } else if (note.text) {
      auto* text = new QLabel(*note.text, row);
      text->setObjectName(QStringLiteral("text"));
      text->setTextFormat(Qt::PlainText);
      text->setWordWrap(true);
      text->setFont(Theme::systemFont(13));
      text->setTextInteractionFlags(Qt::TextSelectableByMouse);
      setTextColor(text, Theme::primaryLabel(this));
      line->addWidget(text, 1, Qt::AlignTop);
    } else {
      line->addStretch(1);
    }
    m_rows->addWidget(row);
  }
}

void LiveNotesTab::measure() {
  const double width = m_content->width() - 36;
  if (width <= 0 || width == m_listWidth) return;
  const bool wasUnmeasured = m_listWidth - timeCodeWidth - rowSpacing <= 1;
  m_listWidth = width;
  // Pictures were sized against the stand-in width until now.
  if (wasUnmeasured || std::any_of(m_shown.begin(), m_shown.end(), [](const LiveNote& n) { return bool(n.imagePath); }))
    rebuildRows();
}

void LiveNotesTab::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  QTimer::singleShot(0, this, [self = QPointer<LiveNotesTab>(this)] {
    if (self && self->m_list->isVisible()) self->measure();
  });
}

QList<std::pair<QString, QString>> LiveNotesTab::shownRows() const {
  QList<std::pair<QString, QString>> rows;
  for (int i = 0; i < m_rows->count(); ++i) {
    QWidget* row = m_rows->itemAt(i)->widget();
    if (!row) continue;
    auto* time = row->findChild<QLabel*>(QStringLiteral("time"));
    auto* text = row->findChild<QLabel*>(QStringLiteral("text"));
    rows.append({time ? time->text() : QString(), text ? text->text() : QString()});
  }
  return rows;
}

QList<QSizeF> LiveNotesTab::shownPictureSizes() const {
  QList<QSizeF> sizes;
  for (int i = 0; i < m_rows->count(); ++i) {
    QWidget* row = m_rows->itemAt(i)->widget();
    if (!row) continue;
    for (QWidget* child : row->findChildren<QWidget*>()) {
      if (auto* picture = dynamic_cast<NotePicture*>(child)) sizes.append(picture->drawnSize());
    }
  }
  return sizes;
}

}  // namespace brevio
