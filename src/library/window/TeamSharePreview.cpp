#include "library/window/TeamSharePreview.h"

#include "ui/Glass.h"
#include "ui/LibraryButtons.h"
#include "ui/NotesMarkdownView.h"
#include "ui/SheetEscape.h"
#include "ui/Theme.h"
#include "vault/VaultStore.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace brevio {

namespace {

constexpr int kCardWidth = 500;
constexpr int kMaxCardHeight = 540;
constexpr int kRoomyScroll = 320;
constexpr int kTightScroll = 200;

QLabel* plainLabel(const QString& text, const QFont& font, bool secondary, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  label->setWordWrap(true);
  if (secondary) label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// The note as it will be read: its title and shareable text on a faint
// rounded panel.
class PreviewPanel : public QWidget {
 public:
  PreviewPanel(const MeetingNote& note, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("teamSharePreviewNote"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->addWidget(plainLabel(note.title, Theme::systemFont(13, QFont::DemiBold), false, this));
    column->addWidget(new NotesMarkdownView(VaultStore::shareableBody(note.body), {}, this));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    painter.fillPath(shape, Theme::primaryLabel(this, 0.04));
    paintHairline(painter, shape, Theme::primaryLabel(this, 0.12));
  }
};

}  // namespace

TeamSharePreviewCard::TeamSharePreviewCard(const MeetingNote& note, TeamLibraryModel& model,
                                           std::function<void()> onCancel, std::function<void()> onShare,
                                           QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("teamSharePreviewCard"));
  // The card's ink is the library's appearance, not the desktop's palette.
  setPalette(Theme::cardPalette(palette(), Theme::appearanceOf(this)));
  setFixedWidth(kCardWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  auto* heading = new QVBoxLayout();
  heading->setSpacing(4);
  heading->addWidget(plainLabel(QStringLiteral("Share with ") + model.teamLabel(), Theme::systemFont(20, QFont::DemiBold),
                                false, this));
  heading->addWidget(plainLabel(model.audienceSentence(), Theme::systemFont(11), true, this));
  column->addLayout(heading);

  m_preview = new PreviewPanel(note, this);
  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("teamSharePreviewScroll"));
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(true);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_scroll->viewport()->setAutoFillBackground(false);
  m_scroll->setWidget(m_preview);
  column->addWidget(m_scroll);

  column->addWidget(plainLabel(QStringLiteral("Only this note is shared, never the transcript or the recording. People "
                                              "who join later see it only if an admin shares older notes with them."),
                               Theme::systemFont(11), true, this));
  auto* cancel = new LibrarySecondaryButton(QStringLiteral("Cancel"), true, std::move(onCancel), this);
  auto* shareButton = new LibraryPrimaryButton(QStringLiteral("Share"), true, std::move(onShare), this);
  cancel->setObjectName(QStringLiteral("teamShareCancel"));
  shareButton->setObjectName(QStringLiteral("teamShareConfirm"));
  column->addSpacing(10);
  column->addWidget(new LibraryButtonPair({cancel, shareButton}, this));
}

void TeamSharePreviewCard::fitInto(int available) {
  const int limit = std::min(available, kMaxCardHeight);
  m_preview->setMinimumWidth(kCardWidth - 48);
  const int natural = m_preview->heightForWidth(kCardWidth - 48) > 0 ? m_preview->heightForWidth(kCardWidth - 48)
                                                                        : m_preview->sizeHint().height();
  const int rest = sizeHint().height() - m_scroll->sizeHint().height();
  m_scrollHeight = 0;
  int previewHeight = natural;
  if (rest + natural > limit) {
    m_scrollHeight = rest + kRoomyScroll <= limit ? kRoomyScroll : kTightScroll;
    previewHeight = m_scrollHeight;
  }
  m_scroll->setFixedHeight(previewHeight);
  adjustSize();
}

void TeamSharePreviewCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintSheetCard(painter, *this);
}

TeamSharePreviewModal::TeamSharePreviewModal(const MeetingNote& note, TeamLibraryModel& model, QWidget* parent)
    : QWidget(parent), m_note(note), m_model(model) {
  setObjectName(QStringLiteral("teamSharePreview"));
  setFocusPolicy(Qt::StrongFocus);
  m_card = new TeamSharePreviewCard(note, model, [this] { close(); }, [this] { share(); }, this);
  if (parent) setGeometry(parent->rect());
  setFocus();
}

void TeamSharePreviewModal::close() { m_model.setPreview(std::nullopt); }

void TeamSharePreviewModal::share() {
  const MeetingNote note = m_note;
  TeamLibraryModel& model = m_model;
  model.setPreview(std::nullopt);
  auto running = model.share(note);
  Q_UNUSED(running);
}

void TeamSharePreviewModal::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, int(0.35 * 255)));
}

void TeamSharePreviewModal::mousePressEvent(QMouseEvent* event) {
  if (!m_card->geometry().contains(event->position().toPoint())) close();
}

void TeamSharePreviewModal::resizeEvent(QResizeEvent*) {
  m_card->fitInto(height() - 48);
  m_card->move((width() - m_card->width()) / 2, std::max(24, (height() - m_card->height()) / 2));
}

bool TeamSharePreviewModal::event(QEvent* event) {
  if (claimEscapeShortcut(event)) return true;
  return QWidget::event(event);
}

void TeamSharePreviewModal::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    share();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace brevio
