#include "library/detail/LibraryAskBar.h"

#include "library/detail/NoteExport.h"
#include "ui/NotesMarkdownView.h"
#include "library/editor/NoteAttachments.h"
#include "library/window/LibraryServices.h"
#include "library/window/LibraryState.h"
#include "library/window/LibraryView.h"
#include "panel/BrevioModel.h"
#include "team/TeamLibraryModel.h"
#include "ui/FieldColours.h"
#include "ui/Icon.h"
#include "ui/Theme.h"
#include "ui/TranscriptActions.h"
#include "ui/TranscriptText.h"
#include "vault/VaultStore.h"
#include "ui/ThinScrollBar.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>

namespace brevio {
namespace {

// A glass-like capsule: the panels behind the bottom row.
class Capsule : public QWidget {
 public:
  explicit Capsule(double radius, QWidget* parent) : QWidget(parent), m_radius(radius) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
    const bool dark = Theme::isDark(this);
    painter.fillPath(shape, dark ? QColor(40, 40, 44, 235) : QColor(255, 255, 255, 235));
    painter.setPen(QPen(Theme::ink12().resolve(this), 0.5));
    painter.drawPath(shape);
  }

 private:
  double m_radius;
};

QIcon menuIcon(AppIcon icon, const QWidget* menu) {
  const qreal ratio = menu->devicePixelRatioF();
  QPixmap pixmap(QSize(16, 16) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Drawn before the menu shows and takes its appearance's palette: the ink is that appearance's.
  paintIcon(painter, QRectF(0, 0, 16, 16), icon, Theme::primaryLabel(menu));
  return QIcon(pixmap);
}

QToolButton* toolButton(const QString& text, const QString& label, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setAutoRaise(true);
  button->setAccessibleName(label);
  button->setToolTip(label);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(Theme::systemFont(12, QFont::Medium));
  return button;
}

}  // namespace

LibraryAskBar::LibraryAskBar(LibraryView& view, QWidget* parent) : QWidget(parent), m_view(view) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 8, 12, 12);
  column->setSpacing(8);

  m_card = new Capsule(12, this);
  m_card->setAccessibleName(QStringLiteral("Answer"));
  auto* card = new QVBoxLayout(m_card);
  card->setContentsMargins(12, 12, 12, 12);
  card->setSpacing(8);
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  m_question = new QLabel(m_card);
  m_question->setFont(Theme::systemFont(12, QFont::DemiBold));
  m_question->setForegroundRole(QPalette::PlaceholderText);
  header->addWidget(m_question, 1);
  m_copyAnswer = new CopyAction(QStringLiteral("Copy answer"), 22, 12, true, [this] {
    BrevioModel* model = m_view.appModel();
    return model ? model->answer() : QString();
  }, m_card);
  m_dismiss = toolButton(QStringLiteral("\u2715"), QStringLiteral("Dismiss the answer"), m_card);
  header->addWidget(m_copyAnswer);
  header->addWidget(m_dismiss);
  card->addLayout(header);
  m_thinking = new QLabel(QStringLiteral("Thinking\u2026"), m_card);
  m_thinking->setFont(Theme::systemFont(12));
  m_thinking->setForegroundRole(QPalette::PlaceholderText);
  card->addWidget(m_thinking);
  m_answer = new QScrollArea(m_card);
  m_answer->setFrameShape(QFrame::NoFrame);
  m_answer->setWidgetResizable(true);
  m_answer->setMaximumHeight(220);
  scrollWithThinBar(m_answer);
  // The answer sits on the card's own surface, not on a panel of its own.
  // Not by a style sheet: one over the answer's labels keeps them from the
  // window's palette, and they came out black on the dark card.
  m_answer->setAutoFillBackground(false);
  m_answer->viewport()->setAutoFillBackground(false);
  card->addWidget(m_answer);
  column->addWidget(m_card);

  connect(m_dismiss, &QToolButton::clicked, this, [this] {
    if (BrevioModel* model = m_view.appModel())
      if (const auto& dismiss = model->onDismissAnswer()) dismiss();
  });

  m_row = new QWidget(this);
  auto* row = new QHBoxLayout(m_row);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  auto* ask = new Capsule(19, m_row);
  ask->setFixedHeight(38);
  auto* askLayout = new QHBoxLayout(ask);
  askLayout->setContentsMargins(14, 0, 12, 0);
  askLayout->setSpacing(8);
  auto* sparkle = new QLabel(QStringLiteral("\u2726"), ask);
  sparkle->setForegroundRole(QPalette::PlaceholderText);
  askLayout->addWidget(sparkle);
  m_field = new QLineEdit(ask);
  m_field->setFrame(false);
  m_field->setFont(Theme::systemFont(13));
  m_field->setAccessibleName(QStringLiteral("Ask"));
  m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
  takeTextColours(*m_field, palette());
  askLayout->addWidget(m_field, 1);
  connect(m_field, &QLineEdit::returnPressed, this, [this] { submit(); });
  row->addWidget(ask, 1);

  m_actions = new Capsule(19, m_row);
  m_actions->setFixedHeight(38);
  auto* actions = new QHBoxLayout(m_actions);
  actions->setContentsMargins(8, 0, 8, 0);
  actions->setSpacing(2);
  m_copyNote = new CopyAction(QStringLiteral("Copy notes"), 26, 16, true, [this] { return noteCopyText(); }, m_actions);
  m_share = new ShareAction(QStringLiteral("Share as a file"), [this] { shareSelectedNote(); }, m_actions);
  DeleteAction::Options deleting;
  deleting.help = QStringLiteral("Delete this meeting and its recording");
  deleting.tip = true;
  // The library's own confirmation asks; the lid stays up while it shows.
  deleting.callerConfirms = true;
  m_delete = new DeleteAction(deleting, [this] {
    if (const auto note = m_view.selectedNote()) m_view.setPendingDelete(*note);
  }, m_actions);
  actions->addWidget(m_copyNote);
  actions->addWidget(m_share);
  actions->addWidget(m_delete);
  row->addWidget(m_actions);
  column->addWidget(m_row);

  refresh();
}

// With a team, Share asks where to: the team (through its preview) or a
// file. Without one, or for the welcome note, it saves the file at once.
void LibraryAskBar::shareSelectedNote() {
  const auto note = m_view.selectedNote();
  if (!note) return;
  if (m_view.state().team().enrolled() && note->id != QLatin1String(kWelcomeNoteId)) {
    showShareMenu(QCursor::pos());
    return;
  }
  exportSelectedNote();
}

QMenu* LibraryAskBar::shareMenu() const { return m_shareMenu; }

void LibraryAskBar::showShareMenu(const QPoint& pointer) {
  const auto note = m_view.selectedNote();
  if (!note) return;
  if (m_shareMenu) m_shareMenu->close();
  TeamLibraryModel& team = m_view.state().team();
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* toTeam = menu->addAction(menuIcon(AppIcon::users, menu),
                                    QStringLiteral("Share with ") + team.displayTeamName() + QStringLiteral("\u2026"));
  // Only a note that is neither shared nor being shared can start a share.
  toTeam->setEnabled(team.shareState(*note) == TeamShareState::notShared);
  const MeetingNote chosen = *note;
  connect(toTeam, &QAction::triggered, this, [&team, chosen] { team.setPreview(chosen); });
  menu->addSeparator();
  QAction* asFile = menu->addAction(menuIcon(AppIcon::export_, menu), QStringLiteral("Share\u2026"));
  connect(asFile, &QAction::triggered, this, [this] { exportSelectedNote(); });
  m_shareMenu = menu;
  // Above the pointer: its right edge 13 px right of it, its bottom 21 px above.
  const QSize size = menu->sizeHint();
  menu->popup(QPoint(pointer.x() + 13 - size.width(), pointer.y() - 21 - size.height()));
}

void LibraryAskBar::exportSelectedNote() {
  const auto note = m_view.selectedNote();
  if (!note) return;
  exportNoteAsHTML(window(), note->title, note->summary, note->date, VaultStore::notesBody(note->body),
                   VaultStore::transcriptLines(note->body), noteAttachmentsFolder(note->id, VaultStore::vaultRoot()));
}

QString LibraryAskBar::noteCopyText() const {
  if (const auto item = m_view.state().selectedSharedItem()) return item->markdown;
  const auto note = m_view.selectedNote();
  if (!note) return {};
  if (m_view.detailTab() == 0) return VaultStore::notesBody(note->body).trimmed();
  return transcriptPlainText(VaultStore::transcriptLines(note->body));
}

void LibraryAskBar::submit() {
  const QString question = m_field->text();
  m_field->clear();
  BrevioModel* model = m_view.appModel();
  if (!model) return;
  if (const auto& ask = model->onAskNote()) ask(question, m_view.selectedNote());
}

QString LibraryAskBar::answerShownText() const {
  QStringList texts;
  if (m_answer && m_answer->widget())
    for (const QLabel* label : m_answer->widget()->findChildren<QLabel*>())
      if (!label->isHidden()) texts << QTextDocumentFragment::fromHtml(label->text()).toPlainText();
  return texts.join(u'\n');
}

void LibraryAskBar::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) takeTextColours(*m_field, palette());
  QWidget::changeEvent(event);
}

void LibraryAskBar::refresh() {
  BrevioModel* model = m_view.appModel();
  const bool answering = model && (model->isAnswering() || !model->answer().isEmpty());
  m_card->setVisible(answering);
  if (answering) {
    m_question->setText(model->lastQuestion().isEmpty() ? QStringLiteral("Tavlin") : model->lastQuestion());
    const bool thinking = model->answer().isEmpty() && model->isAnswering();
    m_thinking->setVisible(thinking);
    m_answer->setVisible(!thinking);
    if (m_shownAnswer != model->answer()) {
      m_shownAnswer = model->answer();
      // Answers are note Markdown: shown the way notes are, text selectable.
      // Made inside the card, so its markers take the card's appearance.
      auto* rendered = new NotesMarkdownView(m_shownAnswer, {}, m_answer->viewport());
      for (QLabel* label : rendered->findChildren<QLabel*>())
        label->setTextInteractionFlags(label->textInteractionFlags() | Qt::TextSelectableByMouse);
      m_answer->setWidget(rendered);
      // The scroll area gives its widget a fill of its own; the card shows through.
      rendered->setAutoFillBackground(false);
      const int width = std::max(200, m_answer->viewport()->width());
      const int height = rendered->heightForWidth(width) > 0 ? rendered->heightForWidth(width)
                                                             : rendered->sizeHint().height();
      m_answer->setFixedHeight(std::min(220, std::max(24, height + 8)));
    }
    m_copyAnswer->setVisible(!model->answer().isEmpty() && !model->isAnswering());
  }
  m_row->setVisible(model && !m_view.state().notes().isEmpty());
  const auto selected = m_view.selectedNote();
  m_field->setPlaceholderText(selected ? QStringLiteral("Ask about this meeting\u2026")
                                       : QStringLiteral("Ask across your meetings\u2026"));
  // A teammate's note open in the reader can only be copied.
  const bool sharedItem = m_view.state().selectedSharedItem().has_value();
  m_actions->setVisible(selected.has_value() || sharedItem);
  m_share->setVisible(!sharedItem);
  m_share->setTip(m_view.state().team().enrolled() ? QStringLiteral("Share") : QStringLiteral("Share as a file"));
  m_delete->setVisible(!sharedItem);
  const QString copyLabel = m_view.detailTab() == 0 || sharedItem ? QStringLiteral("Copy notes") : QStringLiteral("Copy transcript");
  m_copyNote->setLabel(copyLabel);
  const auto& pending = m_view.pendingDelete();
  m_delete->setLid(selected && pending && pending->id == selected->id, false);
  setVisible(model != nullptr);
}

}  // namespace brevio
