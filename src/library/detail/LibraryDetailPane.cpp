#include "library/detail/LibraryDetailPane.h"

#include "library/detail/LibraryDetailHost.h"
#include "library/detail/MeetingDetailView.h"
#include "library/logo/LivelyLogo.h"
#include "library/sidebar/LibraryStatusRows.h"
#include "library/sidebar/LibraryTexts.h"
#include "library/tags/BatchTagField.h"
#include "library/window/LibraryState.h"
#include "meeting/import/ImportDropModel.h"
#include "meeting/import/ImportWritingPage.h"
#include "panel/BrevioModel.h"
#include "panel/MeetingReminder.h"
#include "platform/core/Clock.h"
#include "screen/ScreenFrameSet.h"
#include "ui/EmptyState.h"
#include "ui/LibraryButtons.h"
#include "ui/Theme.h"
#include "ui/UiEnvironment.h"
#include "vault/VaultStore.h"

#include <QGraphicsOpacityEffect>
#include <QCompleter>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <memory>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace brevio {
namespace {

QLabel* label(const QString& text, double size, QFont::Weight weight, bool secondary, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(Theme::systemFont(size, weight));
  l->setWordWrap(true);
  if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
  return l;
}

// A wrapped label in a centred section gets no height-for-width from the
// layout around it, so its last line would be cut off: it is given its
// width and the height its text needs at that width.
QLabel* fitted(QLabel* wrapped, int width) {
  wrapped->setFixedWidth(width);
  wrapped->setMinimumHeight(wrapped->heightForWidth(width));
  return wrapped;
}

// One upcoming meeting: its title and time, and the record button while
// one makes sense.
class UpcomingRow : public QWidget {
 public:
  UpcomingRow(const MeetingInfo& meeting, BrevioModel* model, QWidget* parent) : QWidget(parent) {
    setAccessibleName(meeting.title);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    auto* title = label(meeting.title, 13, QFont::Medium, false, this);
    title->setWordWrap(false);
    texts->addWidget(title);
    texts->addWidget(label(upcomingTimeLabel(meeting, Clock::shared().now()), 11, QFont::Normal, true, this));
    layout->addLayout(texts, 1);
    const bool recording = model && model->mode() == BrevioModel::Mode::Recording;
    if (!recording && ReminderRecordAction::forMeeting(meeting, Clock::shared().now())) {
      QPointer<BrevioModel> m(model);
      auto onRecord = [m] {
        if (!m) return;
        if (const auto& call = m->onRecordCall())
          call();
        else if (const auto& toggle = m->onToggleRecording())
          toggle();
      };
      auto onJoin = [m](const QUrl& url) {
        if (!m) return;
        if (const auto& join = m->onJoinMeeting()) join(url);
      };
      layout->addWidget(new ReminderRecordButton(meeting, onRecord, onJoin, this));
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 12, 12);
    painter.fillPath(shape, Theme::ink04().resolve(this));
    painter.setPen(QPen(Theme::ink12().resolve(this), 0.5));
    painter.drawPath(shape);
  }
};

}  // namespace

LibraryDetailPane::LibraryDetailPane(LibraryDetailHost& host, QWidget* parent) : QWidget(parent), m_view(host) {
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  setAccessibleName(QStringLiteral("Detail"));
}

LibraryDetailPane::Identity LibraryDetailPane::currentIdentity() const {
  const LibraryState& state = m_view.state();
  Identity identity;
  if (!state.marked().isEmpty()) {
    identity.mode = Mode::batch;
    identity.markCount = state.marked().size();
  } else if (const auto shown = m_view.shownNote()) {
    identity.mode = Mode::note;
    identity.note = shown->id;
    identity.revision = state.externalRevision();
    if (isExampleNoteId(shown->id)) identity.exampleBody = shown->body;
  } else if (m_view.dropPageShown() && m_view.appModel() && !ImportDropModel::shared().landing() &&
             (ImportDropModel::shared().running() ||
              std::any_of(m_view.appModel()->importRows().begin(), m_view.appModel()->importRows().end(),
                          [](const ImportRow& row) {
                            return std::holds_alternative<ImportRow::Preparing>(row.state) ||
                                   std::holds_alternative<ImportRow::Queued>(row.state);
                          }))) {
    identity.mode = Mode::writing;
    const auto& imports = m_view.appModel()->importRows();
    identity.note = m_view.appModel()->processingTitle().value_or(QString()) + u'\n' +
                    ImportDropModel::shared().running().value_or(QString()) + u'\n' +
                    (imports.isEmpty() ? QString() : imports.constFirst().name);
  } else {
    identity.mode = Mode::empty;
    identity.calendarKey = int(calendarSection()) * 1000 + int(state.upcoming().size());
    identity.note = QString::number(qHash(state.upcoming().isEmpty() ? QString() : state.upcoming().constFirst().key()));
  }
  return identity;
}

void LibraryDetailPane::passBrainState(MeetingDetailView& detail) const {
  if (BrevioModel* model = m_view.appModel())
    detail.setBrainConfigured(model->brainConfigured(), model->brainMissingReason());
}

void LibraryDetailPane::refresh() {
  const Identity identity = currentIdentity();
  const bool sameNoteShown = m_identity && m_detailView && identity.mode == Mode::note &&
                             m_identity->mode == Mode::note && identity.note == m_identity->note;
  // While the view's own write is under way the file may hold it already and
  // the reload not (its scan read the file just before): taken, that reload
  // would bring the view back to the note without the edit, and the next edit
  // would write that over the file. The reload the write starts once it has
  // finished decides.
  if (sameNoteShown && m_detailView->hasWritesInFlight()) {
    passBrainState(*m_detailView);
    return;
  }
  // The shown note's own edits come back as changes on disk: its view already
  // holds them, and rebuilding it would lose the caret and the undo history.
  // It takes the note as reloaded, so the next edit compares with the file.
  if (sameNoteShown && m_detailView->holdsCurrentRevision()) {
    if (const auto shown = m_view.shownNote()) m_detailView->takeFreshNote(*shown);
    m_detailView->setTagSuggestions(m_view.state().allTags());
    passBrainState(*m_detailView);
    m_identity = identity;
    return;
  }
  if (m_identity == identity) {
    // Whether a model is set up changes under a note that stays shown.
    if (m_detailView) passBrainState(*m_detailView);
    return;
  }
  m_identity = identity;
  clear();
  m_mode = identity.mode;
  switch (identity.mode) {
    case Mode::batch: buildBatch(); break;
    case Mode::note: buildNote(); break;
    case Mode::writing: buildWriting(); break;
    case Mode::empty: buildEmpty(); break;
  }
}

void LibraryDetailPane::clear() {
  m_detailView = nullptr;
  m_batchTag = nullptr;
  while (QLayoutItem* item = m_layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

void LibraryDetailPane::buildBatch() {
  LibraryState& state = m_view.state();
  const QString count = meetingCountText(state.marked().size());
  EmptyState::Content content;
  content.mark = EmptyState::Mark::glyph(AppIcon::tag);
  content.headline = count + QStringLiteral(" selected");
  content.subline = QStringLiteral("Tag them in one step, or delete each note and its recording from your notes folder.");
  content.actionTitle = QStringLiteral("Delete ") + count;
  content.actionRole = HoverRole::destructive;
  LibraryDetailHost* view = &m_view;
  content.action = [view] { view->setPendingBatch(view->state().deletionTargets()); };
  content.secondaryTitle = QStringLiteral("Clear selection");
  content.secondaryAction = [view] { view->state().clearMarks(); };

  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setSpacing(14);
  column->addStretch();
  column->addWidget(new EmptyState(content, page));
  m_batchTag = new BatchTagField(state.allTags(),
                                 [view](const QString& tag) { view->state().addTag(tag, view->state().deletionTargets()); },
                                 page);
  m_batchTag->setFocusRequest(view->batchTagFocus());
  column->addWidget(m_batchTag, 0, Qt::AlignHCenter);
  column->addStretch();
  m_layout->addWidget(page);
}

void LibraryDetailPane::focusBatchTagField() {
  if (m_batchTag) m_batchTag->setFocusRequest(m_view.batchTagFocus());
}

QLineEdit* LibraryDetailPane::batchTagField() const { return m_batchTag ? m_batchTag->field() : nullptr; }

namespace {

QCoro::Task<std::optional<RegeneratedNotes>> regenerateThroughModel(QPointer<BrevioModel> model, MeetingNote note,
                                                                    std::optional<NoteStyle> style) {
  if (!model || !model->onRegenerateNote()) co_return std::nullopt;
  const std::function<RegenerateNoteAction> action = model->onRegenerateNote();
  auto task = action(std::move(note), style);
  co_return co_await std::move(task);
}

}  // namespace

void LibraryDetailPane::wireDetailView(MeetingDetailView& detail, LibraryDetailHost& host) {
  QPointer<QWidget> alive(host.hostWidget());
  LibraryDetailHost* view = &host;
  detail.setOnEdited([alive, view] {
    if (alive) view->state().reload();
  });
  detail.setOnOpenSettings([alive, view](const QString& tab) {
    if (alive) view->requestSettings(settingsTabNamed(tab));
  });
  if (BrevioModel* model = host.appModel()) {
    detail.setBrainConfigured(model->brainConfigured(), model->brainMissingReason());
    QPointer<BrevioModel> source(model);
    if (model->onRegenerateNote())
      detail.setRegenerateNotes([source](MeetingNote note, std::optional<NoteStyle> style) {
        return regenerateThroughModel(source, std::move(note), style);
      });
  }
}

void LibraryDetailPane::buildNote() {
  const auto note = m_view.shownNote();
  if (!note) return;
  m_detailView =
      new MeetingDetailView(*note, m_view.detailTab(), loadScreenFrames(VaultStore::audioURL(note->body)), this);
  m_detailView->setMaximumWidth(780);
  LibraryDetailHost* view = &m_view;
  connect(m_detailView, &MeetingDetailView::tabChanged, this, [view](int tab) { view->setDetailTab(tab); });
  wireDetailView(*m_detailView, m_view);
  m_detailView->setTagSuggestions(m_view.state().allTags());
  m_detailView->setTeam(m_view.state().team());
  // The note reaches down to the ask bar: its editor and transcript keep
  // their own room at the foot, and the transcript's player floats 58 points
  // above the bottom of what is seen, not a band's height higher.
  auto* frame = new QWidget(this);
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(0, 44, 0, 0);
  row->addWidget(m_detailView);
  m_layout->addWidget(frame);
}

void LibraryDetailPane::buildWriting() {
  BrevioModel* model = m_view.appModel();
  ImportDropModel& drop = ImportDropModel::shared();
  QString title = QStringLiteral("Imported recording");
  if (model && model->isGeneratingNote() && drop.running()) {
    if (model->processingTitle() && !model->processingTitle()->isEmpty()) title = *model->processingTitle();
  } else if (model && !model->importRows().isEmpty()) {
    title = importRowTitle(ImportRow{QString(), model->importRows().constFirst().name, ImportRow::Queued{}, {}, false});
  }
  m_layout->addWidget(new ImportWritingPage(title, drop, this));
}

LibraryDetailPane::CalendarSection LibraryDetailPane::calendarSection() const {
  const LibraryState& state = m_view.state();
  if (!state.upcoming().isEmpty()) return CalendarSection::upcoming;
  if (state.calendarGranted()) return state.notes().isEmpty() ? CalendarSection::nothingScheduled : CalendarSection::none;
  return CalendarSection::connect;
}

void LibraryDetailPane::buildEmpty() {
  auto* page = new QWidget(this);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 0, 24, 70);
  column->setSpacing(22);
  column->addStretch();
  column->addWidget(makeLogo(page), 0, Qt::AlignHCenter);
  auto* section = new QWidget(page);
  auto* box = new QVBoxLayout(section);
  box->setContentsMargins(0, 0, 0, 0);
  const LibraryState& state = m_view.state();
  switch (calendarSection()) {
    case CalendarSection::upcoming: {
      section->setFixedWidth(440);
      box->setSpacing(6);
      auto* heading = label(QStringLiteral("Next up"), 11, QFont::DemiBold, true, section);
      heading->setContentsMargins(2, 0, 0, 0);
      box->addWidget(heading);
      for (const MeetingInfo& meeting : state.upcoming()) box->addWidget(new UpcomingRow(meeting, m_view.appModel(), section));
      break;
    }
    case CalendarSection::nothingScheduled: {
      section->setFixedWidth(360);
      box->setSpacing(10);
      auto* headline = label(QStringLiteral("Nothing scheduled today"), 20, QFont::DemiBold, false, section);
      headline->setAlignment(Qt::AlignCenter);
      auto* subline = fitted(
          label(QStringLiteral("You can still record a meeting anytime."), 13, QFont::Normal, true, section), 360);
      subline->setAlignment(Qt::AlignCenter);
      box->addWidget(headline);
      box->addWidget(subline);
      break;
    }
    case CalendarSection::none:
      break;
    case CalendarSection::connect: {
      section->setFixedWidth(360);
      box->setSpacing(10);
      auto* headline = label(QStringLiteral("Your next meetings show here"), 20, QFont::DemiBold, false, section);
      headline->setAlignment(Qt::AlignCenter);
      auto* subline = fitted(label(QStringLiteral("Connect your calendar and Tavlin knows what is coming up."), 13,
                                   QFont::Normal, true, section),
                             360);
      subline->setAlignment(Qt::AlignCenter);
      box->addWidget(headline);
      box->addWidget(subline);
      const QString title = state.calendarDenied() ? QStringLiteral("Open Settings") : QStringLiteral("Connect Calendar");
      // The menu it opens hangs below the button itself.
      auto anchor = std::make_shared<QPointer<QWidget>>();
      auto* button = new LibrarySecondaryButton(title, true, [this, anchor] { connectCalendar(*anchor); }, section);
      *anchor = button;
      button->setAccessibleName(title);
      box->addSpacing(6);
      box->addWidget(button, 0, Qt::AlignHCenter);
      break;
    }
  }
  column->addWidget(section, 0, Qt::AlignHCenter);
  column->addStretch();
  m_layout->addWidget(page);
}

// The mark above the calendar section looks toward a file dragged over the
// window and blinks when one lands; under reduced motion it only idles.
QWidget* LibraryDetailPane::makeLogo(QWidget* parent) {
  auto* logo = new LivelyLogo([](const QWidget* w) { return Theme::secondaryLabel(w); }, {2.5, 5}, false,
                              std::nullopt, 0, parent);
  logo->setFixedSize(48, 44);
  auto* fade = new QGraphicsOpacityEffect(logo);
  fade->setOpacity(0.55);
  logo->setGraphicsEffect(fade);
  m_logo = logo;
  connect(&ImportDropModel::shared(), &ImportDropModel::changed, logo, [this] { followDrop(); });
  followDrop();
  return logo;
}

void LibraryDetailPane::followDrop() {
  if (!m_logo) return;
  if (UiEnvironment::reduceMotion(m_logo)) {
    m_logo->setGaze(std::nullopt);
    m_logo->setBlinks(0);
    return;
  }
  const ImportDropModel& drop = ImportDropModel::shared();
  const QRectF frame(m_logo->mapTo(m_view.hostWidget(), QPoint(0, 0)), QSizeF(m_logo->size()));
  m_logo->setGaze(drop.gaze(frame));
  m_logo->setBlinks(drop.blinks());
}

void LibraryDetailPane::connectCalendar(QWidget* button) {
  LibraryState& state = m_view.state();
  const LibraryServices& services = state.services();
  if (state.calendarDenied()) {
    if (services.openCalendarPrivacySettings) services.openCalendarPrivacySettings();
    return;
  }
  // Linux asks no permission: connecting is listing a calendar to read.
  if (services.chooseCalendarSource && services.addCalendarSource) {
    const std::optional<QString> source = services.chooseCalendarSource(button ? button : this);
    if (!source) return;
    if (const std::optional<QString> problem = services.addCalendarSource(*source)) {
      auto* alert = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Couldn't add the calendar"), *problem,
                                    QMessageBox::Ok, this);
      alert->setAttribute(Qt::WA_DeleteOnClose);
      alert->open();
      return;
    }
  }
  auto request = services.requestCalendarAccess;
  auto status = services.calendarAuthorization;
  auto upcoming = services.upcoming;
  QPointer<LibraryState> target(&state);
  auto* watcher = new QFutureWatcher<std::pair<LibraryCalendarStatus, QList<MeetingInfo>>>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [watcher, target] {
    const auto [authorization, meetings] = watcher->result();
    watcher->deleteLater();
    if (!target) return;
    target->setCalendarGranted(authorization == LibraryCalendarStatus::fullAccess);
    target->setCalendarDenied(authorization == LibraryCalendarStatus::restricted ||
                              authorization == LibraryCalendarStatus::denied);
    target->setUpcoming(meetings);
  });
  watcher->setFuture(QtConcurrent::run([request, status, upcoming] {
    if (request) request();
    const LibraryCalendarStatus authorization = status ? status() : LibraryCalendarStatus::notDetermined;
    QList<MeetingInfo> meetings;
    if (authorization == LibraryCalendarStatus::fullAccess && upcoming) meetings = upcoming(5, 604800);
    return std::make_pair(authorization, meetings);
  }));
}

}  // namespace brevio
