#include "screen/ScreenFramesList.h"

#include "screen/ScreenFrameThumbnail.h"
#include "ui/Theme.h"
#include "ui/TimeCode.h"
#include "ui/ThinScrollBar.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace brevio {

ScreenFrameRow::ScreenFrameRow(const ScreenFrame& frame, const std::optional<QString>& image, QWidget* parent)
    : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  m_thumbnail = new ScreenFrameThumbnail(image, 120, this);
  row->addWidget(m_thumbnail, 0, Qt::AlignTop);
  auto* text = new QVBoxLayout;
  text->setSpacing(3);
  m_header = new QLabel(formatTimeCode(frame.elapsed) + QStringLiteral(" \u00B7 ") + frame.source, this);
  m_header->setFont(Theme::monospacedDigitFont(11));
  m_header->setForegroundRole(QPalette::PlaceholderText);
  m_header->setTextFormat(Qt::PlainText);
  m_description = new QLabel(frame.description.isEmpty() ? QStringLiteral("No text on this frame.") : frame.description,
                             this);
  m_description->setFont(Theme::systemFont(13));
  m_description->setTextFormat(Qt::PlainText);
  m_description->setWordWrap(true);
  m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  for (QLabel* label : {m_header, m_description}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  text->addWidget(m_header);
  text->addWidget(m_description);
  text->addStretch();
  row->addLayout(text, 1);
  setAccessibleName(m_header->text() + QStringLiteral(", ") + m_description->text());
  setAccessibleDescription(QStringLiteral("Opens the frame large"));
}

QString ScreenFrameRow::headerText() const { return m_header->text(); }
QString ScreenFrameRow::descriptionText() const { return m_description->text(); }

void ScreenFrameRow::paintEvent(QPaintEvent*) {}

ScreenFramesList::ScreenFramesList(ScreenFrameSet frames, QWidget* parent)
    : QWidget(parent), m_frames(std::move(frames)), m_openFile(openInDefaultApplication) {
  m_stack = new QStackedLayout(this);
  m_stack->setContentsMargins(0, 0, 0, 0);

  m_scroll = new QScrollArea(this);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(true);
  scrollWithThinBar(m_scroll);
  m_scroll->viewport()->setAutoFillBackground(false);
  // Text inside takes the window's colours, not those of an input field.
  m_scroll->viewport()->setBackgroundRole(QPalette::Window);
  auto* content = new QWidget(m_scroll);
  auto* column = new QVBoxLayout(content);
  // The fades are as deep as the margins: a list at rest shows every row whole.
  constexpr int kTopFade = 14;
  constexpr int kBottomFade = 96;
  column->setContentsMargins(18, kTopFade, 18, kBottomFade);
  column->setSpacing(12);
  for (qsizetype i = 0; i < m_frames.frames.size(); ++i) {
    auto* row = new ScreenFrameRow(m_frames.frames[i], m_frames.imagePath(i), content);
    const int index = int(i);
    connect(row, &QAbstractButton::clicked, this, [this, index] { open(index); });
    column->addWidget(row);
    m_rows.append(row);
  }
  column->addStretch();
  m_scroll->setWidget(content);
  // The rows sit on the surface beneath (the scroll area would fill them).
  content->setAutoFillBackground(false);
  // The rows fade out under the header above and the bars floating below.
  m_scroll->viewport()->setGraphicsEffect(new ContentFade(kTopFade, kBottomFade, 0, m_scroll->viewport()));
  m_stack->addWidget(m_scroll);
}

void ScreenFramesList::open(int index) {
  if (index < 0 || index >= m_frames.frames.size()) return closeViewer();
  if (m_viewer) {
    m_stack->removeWidget(m_viewer);
    m_viewer->deleteLater();
  }
  m_opened = index;
  ScreenFrameViewer::OpenFile openFile = [this](const QString& path) {
    if (m_openFile) m_openFile(path);
  };
  m_viewer = new ScreenFrameViewer(m_frames, index, [this] { closeViewer(); }, std::move(openFile), this);
  m_stack->addWidget(m_viewer);
  m_stack->setCurrentWidget(m_viewer);
  m_viewer->setFocus(Qt::OtherFocusReason);
}

void ScreenFramesList::closeViewer() {
  m_opened.reset();
  m_stack->setCurrentWidget(m_scroll);
  if (m_viewer) {
    m_stack->removeWidget(m_viewer);
    m_viewer->hide();
    // Closing comes from the viewer's own key or button handler.
    m_viewer->deleteLater();
    m_viewer = nullptr;
  }
}

void openInDefaultApplication(const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

}  // namespace brevio
