#include "screen/ScreenFrameViewer.h"

#include "platform/media/HeicImage.h"
#include "screen/ScreenFrameThumbnail.h"
#include "ui/LibraryButtons.h"
#include "ui/RoundIconButton.h"
#include "ui/Theme.h"
#include "ui/TimeCode.h"
#include "ui/ThinScrollBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace brevio {
namespace {

const QString kNoText = QStringLiteral("No text on this frame.");

// The frame's picture, fitted into all the room it gets; a click opens it.
class FramePicture : public QWidget {
 public:
  FramePicture(std::function<void()> open, QWidget* parent) : QWidget(parent), m_open(std::move(open)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(80);
    setCursor(Qt::PointingHandCursor);
  }

  void showFrame(const std::optional<QString>& file, int number) {
    m_image = QImage();
    if (file) m_image = readPicture(*file);
    setAccessibleName(QStringLiteral("Frame %1").arg(number));
    setAccessibleDescription(QStringLiteral("Open full size in the picture viewer"));
    update();
  }
  bool hasPicture() const { return !m_image.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintFramedPicture(painter, QRectF(rect()), m_image, 6, false, this);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_open) m_open();
  }

 private:
  std::function<void()> m_open;
  QImage m_image;
};

LibrarySecondaryButton* headerButton(const QString& title, std::function<void()> action, QWidget* parent) {
  auto* button = new LibrarySecondaryButton(title, true, std::move(action), parent);
  // The viewer keeps the keyboard, so the arrow keys go on stepping after a click.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

ScreenFrameViewer::ScreenFrameViewer(ScreenFrameSet frames, int index, std::function<void()> close, OpenFile openFile,
                                     QWidget* parent)
    : QWidget(parent),
      m_frames(std::move(frames)),
      m_index(std::clamp(index, 0, int(std::max<qsizetype>(0, m_frames.frames.size() - 1)))),
      m_close(std::move(close)),
      m_openFile(std::move(openFile)) {
  setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 14, 18, 14);
  column->setSpacing(10);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  RoundIconButtonOptions closeLook;
  closeLook.size = 22;
  m_closeButton = new RoundIconButton(
      closeLook, QStringLiteral("Back to all frames"), [this] { if (m_close) m_close(); },
      iconLabel(AppIcon::x, 12, [this] { return Theme::secondaryLabel(this); }), this);
  m_closeButton->setFocusPolicy(Qt::NoFocus);
  m_closeButton->setAccessibleName(QStringLiteral("Back to all frames"));
  header->addWidget(m_closeButton);
  m_position = new QLabel(this);
  m_position->setFont(Theme::monospacedDigitFont(11));
  m_position->setForegroundRole(QPalette::PlaceholderText);
  m_position->setTextFormat(Qt::PlainText);
  header->addWidget(m_position);
  header->addStretch();
  // A window may drop the keyboard focus on any click outside a text field;
  // the viewer takes it back so its keys keep working after a click.
  m_previous = headerButton(QStringLiteral("Previous"), [this] { setFocus(); step(-1); }, this);
  m_next = headerButton(QStringLiteral("Next"), [this] { setFocus(); step(+1); }, this);
  m_open = headerButton(QStringLiteral("Open"), [this] { setFocus(); openCurrent(); }, this);
  header->addWidget(m_previous);
  header->addWidget(m_next);
  header->addWidget(m_open);
  column->addLayout(header);

  m_picture = new FramePicture([this] { setFocus(); openCurrent(); }, this);
  column->addWidget(m_picture, 1);

  auto* textScroll = m_textScroll = new QScrollArea(this);
  textScroll->setFrameShape(QFrame::NoFrame);
  textScroll->setWidgetResizable(true);
  scrollWithThinBar(textScroll);
  textScroll->setMaximumHeight(120);
  textScroll->setFocusPolicy(Qt::NoFocus);
  textScroll->viewport()->setAutoFillBackground(false);
  // Text inside takes the window's colours, not those of an input field.
  textScroll->viewport()->setBackgroundRole(QPalette::Window);
  m_text = new QLabel(textScroll);
  m_text->setFont(Theme::systemFont(13));
  m_text->setWordWrap(true);
  m_text->setTextFormat(Qt::PlainText);
  m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  textScroll->setWidget(m_text);
  // The text sits on the surface beneath (the scroll area would fill it).
  m_text->setAutoFillBackground(false);
  column->addWidget(textScroll);
  refresh();
}

void ScreenFrameViewer::step(int delta) {
  const int last = int(m_frames.frames.size()) - 1;
  const int next = std::clamp(m_index + delta, 0, std::max(0, last));
  if (next == m_index) return;
  m_index = next;
  refresh();
}

void ScreenFrameViewer::openCurrent() {
  const auto file = currentFileURL();
  // The index names the file by text; only a picture inside the session
  // folder goes to the desktop, which would start a program for other kinds.
  if (!file || !isPictureFile(*file) || !m_openFile) return;
  m_openFile(*file);
}

QString ScreenFrameViewer::positionText() const { return m_position->text(); }
QString ScreenFrameViewer::frameText() const { return m_text->text(); }

void ScreenFrameViewer::refresh() {
  if (m_frames.frames.isEmpty()) return;
  const ScreenFrame& frame = m_frames.frames[m_index];
  m_position->setText(QStringLiteral("%1 of %2 \u00B7 %3 \u00B7 %4")
                          .arg(m_index + 1)
                          .arg(m_frames.frames.size())
                          .arg(formatTimeCode(frame.elapsed), frame.source));
  m_previous->setEnabled(m_index > 0);
  m_next->setEnabled(m_index < m_frames.frames.size() - 1);
  static_cast<FramePicture*>(m_picture)->showFrame(currentFileURL(), m_index + 1);
  m_text->setText(frame.description.isEmpty() ? kNoText : frame.description);
  fitText();
}

void ScreenFrameViewer::fitText() {
  // As tall as the text, up to 120; the picture takes the rest.
  const int width = std::max(1, m_textScroll->viewport()->width());
  m_textScroll->setFixedHeight(std::min(120, m_text->heightForWidth(width) + 2));
}

void ScreenFrameViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitText();
}

bool ScreenFrameViewer::event(QEvent* event) {
  // The viewer's keys come before the window's shortcuts (Escape there
  // would leave the note).
  if (event->type() == QEvent::ShortcutOverride) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Escape) {
      event->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

void ScreenFrameViewer::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left: step(-1); break;
    case Qt::Key_Right: step(+1); break;
    case Qt::Key_Escape:
      if (m_close) m_close();
      break;
    default: return QWidget::keyPressEvent(event);
  }
  event->accept();
}

void ScreenFrameViewer::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(event);
}

void ScreenFrameViewer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  setFocus(Qt::OtherFocusReason);
}

}  // namespace brevio
