#include "library/window/LibraryView.h"

#include "library/detail/LibraryAskBar.h"
#include "library/detail/LibraryDetailPane.h"
#include "library/detail/SharedNoteReader.h"
#include "library/sidebar/IPhoneSidebarRow.h"
#include "library/sidebar/LibraryFilterRow.h"
#include "library/sidebar/LibraryNoteList.h"
#include "library/sidebar/LibrarySidebarControls.h"
#include "library/sidebar/LibraryStatusRows.h"
#include "library/sidebar/LibraryTexts.h"
#include "library/sidebar/SharedNotesList.h"
#include "library/sidebar/SidebarGlass.h"
#include "library/sidebar/TitlebarSearch.h"
#include "ui/glass/LiquidGlassSurface.h"
#include "library/window/FileReveal.h"
#include "library/window/LibraryServices.h"
#include "library/window/LibraryState.h"
#include "library/window/LibraryVaultWatcher.h"
#include "library/window/LibraryWindow.h"
#include "library/window/SuperellipseRectangle.h"
#include "meeting/import/ImportDropCatcher.h"
#include "meeting/import/ImportDropModel.h"
#include "meeting/import/ImportDropOverlay.h"
#include "panel/BrevioModel.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "team/TeamLibraryModel.h"
#include "ui/EmptyState.h"
#include "ui/Theme.h"
#include "vault/VaultStore.h"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace brevio {
namespace {

constexpr int kSidebarWidth = 300;
// The band at the sidebar's foot where its controls stand.
constexpr int kSidebarFootBand = 56;
// The iPhone row stands this far above the sidebar's foot, over the
// controls, and lengthens the list's end by the difference of the bands.
constexpr int kIPhoneRowBottom = 66;
constexpr int kSidebarFootBandWithIPhoneRow = 118;
constexpr int kSidebarFootFade = 96;
constexpr int kSingleDeleteDelayMs = 260;

// The main card: a rounded sheet in the library background, 8 points from
// the window's top, bottom and right edges and flush with the sidebar.
class CardFrame : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = SuperellipseRectangle{18, 3.85, 0.5}.path(QRectF(rect()));
    painter.fillPath(shape.translated(0, 1), QColor(0, 0, 0, 20));
    painter.fillPath(shape, libraryBackgroundColor(this));
    painter.setPen(QPen(Theme::primaryLabel(this, 0.08), 0.5));
    painter.drawPath(shape);
  }
};

// The sidebar's material: a shade apart from the card.
QColor sidebarColor(const QWidget* widget) {
  return Theme::isDark(widget) ? QColor::fromRgbF(0.11f, 0.11f, 0.125f) : QColor::fromRgbF(0.91f, 0.91f, 0.92f);
}

bool isTextInput(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
         qobject_cast<const QPlainTextEdit*>(widget);
}

}  // namespace

QColor libraryBackgroundColor(const QWidget* widget) {
  return Theme::isDark(widget) ? QColor::fromRgbF(0.055f, 0.055f, 0.065f) : QColor::fromRgbF(0.965f, 0.965f, 0.97f);
}

LibraryView::LibraryView(LibraryState& state, BrevioModel* appModel, QWidget* parent)
    : QWidget(parent), m_state(state), m_appModel(appModel) {
  m_glass = new LiquidGlassSurface(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  m_sidebar = new QWidget(this);
  m_sidebar->setFixedWidth(kSidebarWidth);
  auto* column = new QVBoxLayout(m_sidebar);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  buildSidebar(column);
  row->addWidget(m_sidebar);

  m_card = new CardFrame(this);
  auto* cardLayout = new QVBoxLayout(m_card);
  cardLayout->setContentsMargins(1, 1, 1, 1);
  cardLayout->setSpacing(0);
  m_readerHost = new QWidget(m_card);
  auto* readerLayout = new QVBoxLayout(m_readerHost);
  readerLayout->setContentsMargins(0, 44, 0, 0);
  m_readerHost->hide();
  cardLayout->addWidget(m_readerHost, 1);
  m_detail = new LibraryDetailPane(*this, m_card);
  cardLayout->addWidget(m_detail, 1);
  m_ask = new LibraryAskBar(*this, m_card);
  cardLayout->addWidget(m_ask);
  auto* cardHolder = new QWidget(this);
  auto* holder = new QVBoxLayout(cardHolder);
  holder->setContentsMargins(0, 8, 8, 8);
  holder->addWidget(m_card);
  row->addWidget(cardHolder, 1);

  applyAppearance();
  hostImportDrop();
  installShortcuts();
  observeModels();
  refreshSidebarContent();
  refreshStatus();
  refreshSearchVisibility();
  refreshDetail();
  m_ask->refresh();
}

LibraryView::~LibraryView() = default;

BrevioModel* LibraryView::appModel() const { return m_appModel; }

QMessageBox* LibraryView::openConfirmation() const { return m_confirmation; }

void LibraryView::buildSidebar(QVBoxLayout* column) {
  // The search sits where a title-bar search would: above the chips.
  auto* top = new QWidget(m_sidebar);
  auto* topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(14, 12, 14, 10);
  m_search = new TitlebarSearch(m_state, top);
  topRow->addWidget(m_search);
  column->addWidget(top);

  m_filters = new LibraryFilterRow(m_state, m_sidebar);
  m_filters->setContentsMargins(0, 0, 0, 10);
  column->addWidget(m_filters);

  m_hairline = new QWidget(m_sidebar);
  m_hairline->setFixedHeight(1);
  m_hairline->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.18);"));
  m_hairline->setVisible(false);
  column->addWidget(m_hairline);

  m_status = new LibraryStatusStack(m_sidebar);
  m_landingSlot = new ImportLandingSlot(*this, ImportDropModel::shared(),
                                        [this](const QString& name) { return landingRowHeight(name); });
  m_status->setLandingSlot(m_landingSlot);
  column->addWidget(m_status);

  m_sidebarContent = new QStackedWidget(m_sidebar);
  m_list = new LibraryNoteList(m_state, m_sidebarContent);
  m_list->setBottomInset(kSidebarFootBand);
  m_sidebarContent->addWidget(m_list);
  auto* emptyHolder = new QWidget(m_sidebarContent);
  emptyHolder->setLayout(new QVBoxLayout());
  emptyHolder->layout()->setContentsMargins(0, 0, 0, kSidebarFootBand);
  emptyHolder->installEventFilter(this);
  m_sidebarContent->addWidget(emptyHolder);
  m_sharedList = new SharedNotesList([this](const SharedListEntry& entry) { return m_state.isSharedEntryActive(entry); },
                                     [this](const SharedListEntry& entry) { m_state.openSharedEntry(entry); },
                                     m_sidebarContent);
  m_sharedList->setBottomInset(kSidebarFootBand);
  m_sidebarContent->addWidget(m_sharedList);
  // The content fades out over its last 96 points, under the controls.
  m_footFade = new QGraphicsOpacityEffect(m_sidebarContent);
  // Only the mask fades: the effect's own opacity starts at 0.7, which drew
  // every title, date and summary of the list a third paler.
  m_footFade->setOpacity(1.0);
  m_sidebarContent->setGraphicsEffect(m_footFade);
  m_sidebarContent->installEventFilter(this);
  column->addWidget(m_sidebarContent, 1);
  // The controls stand over the foot of the column rather than below it, so
  // the list runs on beneath them; only the controls themselves take clicks.
  m_controls = new LibrarySidebarControls(m_state, m_appModel, m_sidebar);
  m_iPhoneRow = new IPhoneSidebarRow({}, m_sidebar);
  connect(m_iPhoneRow, &IPhoneSidebarRow::shownChanged, this, [this] { layoutSidebarFoot(); });
  // Opening or closing the settings looks at the paired devices again.
  connect(&m_state, &LibraryState::changed, m_iPhoneRow, [this](LibraryState::Field field) {
    if (field == LibraryState::Field::showingSettings) m_iPhoneRow->reload();
  });
  QTimer::singleShot(0, m_iPhoneRow, [row = m_iPhoneRow] { row->reload(); });
  m_sidebar->installEventFilter(this);
  connect(m_list, &LibraryNoteList::noteMenuRequested, this, &LibraryView::showNoteMenu);
  connect(m_list, &LibraryNoteList::scrolledChanged, this, [this](bool scrolled) { m_hairline->setVisible(scrolled); });
}

void LibraryView::installShortcuts() {
  const auto add = [this](const QKeySequence& keys, auto handler) {
    auto* shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, handler);
  };
  add(QKeySequence(Qt::Key_Escape), [this] { handleEscape(); });
  add(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { m_state.requestSearchFocus(); });
  add(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { Q_EMIT closeRequested(); });
  add(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { Q_EMIT quitRequested(); });
  add(QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { Q_EMIT settingsRequested(SettingsTab::General); });
}

void LibraryView::observeModels() {
  connect(&m_state, &LibraryState::changed, this, [this](LibraryState::Field field) {
    switch (field) {
      case LibraryState::Field::selection: onSelectionChanged(); break;
      case LibraryState::Field::deleteRequest: onDeleteRequest(); break;
      case LibraryState::Field::searchFocusRequest:
        m_search->field()->selectAll();
        break;
      default: break;
    }
    refreshSidebarContent();
    refreshSearchVisibility();
    refreshDetail();
    m_ask->refresh();
  });

  if (m_appModel) {
    connect(m_appModel, &BrevioModel::didChange, this, [this](BrevioModel::Property property) {
      using P = BrevioModel::Property;
      if (property == P::lastSavedNote || property == P::isGeneratingNote) m_state.reload();
      // The meeting state changes many times a second while recording (the
      // level, the live transcript); only what the library shows redraws it.
      static const QSet<P> shown = {P::isGeneratingNote, P::processingTitle, P::processingStage, P::meetingPass,
                                    P::modelDownloadProgress, P::isRecoveringMeeting, P::noteSaveError,
                                    P::pendingRecovery, P::banner, P::importRows, P::answer, P::isAnswering,
                                    P::lastQuestion, P::mode, P::brainConfigured,
                                    P::brainMissingReason};
      if (shown.contains(property)) scheduleModelRefresh();
    });
    // Imports waiting for the large speech model say how its download goes.
    connect(&WhisperLargeDownload::shared(), &WhisperLargeDownload::statusChanged, this,
            [this] { scheduleModelRefresh(); });
  }

  // Files changed behind the library (a sync, an editor, the file manager)
  // count as changes made on disk, like the notification below.
  m_watcher = new LibraryVaultWatcher(this);
  const auto watchVault = [this] {
    if (m_state.services().vaultRoot) m_watcher->watch(m_state.services().vaultRoot());
  };
  watchVault();
  connect(&m_state, &LibraryState::reloadApplied, this, watchVault);
  connect(m_watcher, &LibraryVaultWatcher::changed, this, [this] {
    m_state.setExternalChangePending(true);
    m_state.reload();
  });

  NotificationCenter::shared().observe(QString::fromLatin1(VaultStore::kNotesChangedOnDisk), this, [this](const QVariant&) {
    m_state.setExternalChangePending(true);
    m_state.reload();
  });
  NotificationCenter::shared().observe(QLatin1String(kWelcomeNoteChangedNotification), this,
                                       [this](const QVariant&) { m_state.refreshExample(); });
  NotificationCenter::shared().observe(QLatin1String(kUpdateAvailabilityChangedNotification), this,
                                       [this](const QVariant&) { scheduleModelRefresh(); });
  connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this] { m_state.refreshExample(); });
}

void LibraryView::applyAppearance() {
  const bool dark = Theme::isDark(this);
  QPalette palette = QApplication::palette();
  const QColor text = dark ? QColor(245, 245, 247) : QColor(20, 20, 22);
  palette.setColor(QPalette::Window, sidebarColor(this));
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, dark ? QColor(38, 38, 42) : QColor(255, 255, 255));
  palette.setColor(QPalette::AlternateBase, dark ? QColor(46, 46, 50) : QColor(245, 245, 247));
  palette.setColor(QPalette::Text, text);
  // Hints keep 3:1 on the search field over the sidebar's glass, whatever
  // the desktop picture under it.
  palette.setColor(QPalette::PlaceholderText, dark ? QColor(150, 150, 156) : QColor(100, 100, 106));
  palette.setColor(QPalette::Button, dark ? QColor(52, 52, 58) : QColor(236, 236, 240));
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::ToolTipBase, dark ? QColor(52, 52, 58) : QColor(255, 255, 255));
  palette.setColor(QPalette::ToolTipText, text);
  palette.setColor(QPalette::Highlight, QColor::fromRgbF(0.329f, 0.482f, 0.988f));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  setPalette(palette);

  update();
}

// A burst of model changes (a streamed answer, progress) redraws once.
void LibraryView::scheduleModelRefresh() {
  if (m_refreshScheduled) return;
  m_refreshScheduled = true;
  QTimer::singleShot(0, this, [this] {
    m_refreshScheduled = false;
    refreshStatus();
    refreshSidebarContent();
    refreshDetail();
    m_ask->refresh();
  });
}

// ---- The sidebar's foot ----------------------------------------------------------

QLinearGradient sidebarFootFade(int height, int underControls) {
  const double span = std::max(1, height);
  QLinearGradient fade(0, 0, 0, span);
  // A short fade still, however tall the controls stand.
  constexpr int kShortestFade = 24;
  const int gone = std::clamp(height - std::max(0, underControls), 0, height);
  const int start = std::min(height - kSidebarFootFade, gone - kShortestFade);
  fade.setColorAt(0, Qt::black);
  fade.setColorAt(std::clamp(start / span, 0.0, 1.0), Qt::black);
  fade.setColorAt(std::clamp(gone / span, 0.0, 1.0), Qt::transparent);
  if (gone < height) fade.setColorAt(1, Qt::transparent);
  return fade;
}

void LibraryView::updateSidebarFootFade() {
  const int height = m_sidebarContent->height();
  const int controlsTop = m_sidebarContent->mapFrom(m_sidebar, QPoint(0, m_controls->y())).y();
  m_footFade->setOpacityMask(sidebarFootFade(height, height - controlsTop));
}

void LibraryView::clearSelectionOnTap() {
  m_state.setSelection(std::nullopt);
  m_state.setShowingSettings(false);
}

void LibraryView::layoutSidebarFoot() {
  const int height = m_controls->sizeHint().height();
  m_controls->setGeometry(0, m_sidebar->height() - height, m_sidebar->width(), height);
  m_controls->raise();
  const int rowHeight = m_iPhoneRow->sizeHint().height();
  m_iPhoneRow->setGeometry(0, m_sidebar->height() - kIPhoneRowBottom - rowHeight, m_sidebar->width(), rowHeight);
  m_iPhoneRow->raise();
  // At rest at the end of the list its last row stands clear of the
  // controls and of the fade beneath them; a fixed band left it under the
  // gear and "Start recording".
  int inset = std::max(kSidebarFootFade, height + kSidebarFootBand / 4);
  if (m_iPhoneRow->isShown()) inset += kSidebarFootBandWithIPhoneRow - kSidebarFootBand;
  m_list->setBottomInset(inset);
  m_sharedList->setBottomInset(inset);
  updateSidebarFootFade();
}

bool LibraryView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_sidebar && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
    layoutSidebarFoot();
  } else if (watched == m_sidebarContent && event->type() == QEvent::Resize) {
    updateSidebarFootFade();
  } else if (watched == m_sidebarContent->widget(1) && event->type() == QEvent::MouseButtonPress &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    clearSelectionOnTap();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Painting and drops ----------------------------------------------------------

void LibraryView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintBackdrop(painter);
}

void LibraryView::paintBackdrop(QPainter& painter) {
  painter.fillRect(rect(), libraryBackgroundColor(this));
  paintSidebarBackdrop(painter, *m_glass, this);
}

// The drop surface lies over the whole view: the catcher takes the drags,
// the overlay draws them and flies the dropped file's row into its slot.
void LibraryView::hostImportDrop() {
  ImportDropModel& drop = ImportDropModel::shared();
  m_dropOverlay = new ImportDropOverlay(
      *this, drop, [this](const QString& name, const QSize& size) { return landingRowPicture(name, size); });
  m_dropCatcher =
      new ImportDropCatcher(*this, drop, [this](const QList<QUrl>& files) { importDroppedFiles(files); });
  // Whether the list shows the dropped file's row yet, so the landing knows
  // when it may end. Once the view is gone every file counts as shown.
  QPointer<LibraryView> view(this);
  QPointer<BrevioModel> model(m_appModel);
  const bool hasModel = m_appModel;
  drop.setHasRow([view, model, hasModel](const QString& name) {
    if (!view || !hasModel) return true;
    if (!model) return true;
    for (const ImportRow& row : model->importRows())
      if (row.name == name) return true;
    return model->isGeneratingNote() && ImportDropModel::shared().running() == name;
  });
  m_lastDoneNote = drop.done() ? drop.done()->note : std::nullopt;
  connect(&drop, &ImportDropModel::changed, this, &LibraryView::onDropModelChanged);
}

void LibraryView::onDropModelChanged() {
  ImportDropModel& drop = ImportDropModel::shared();
  const std::optional<QUrl> doneNote = drop.done() ? drop.done()->note : std::nullopt;
  if (doneNote != m_lastDoneNote) {
    m_lastDoneNote = doneNote;
    // A finished import whose drop page still shows opens its note.
    if (doneNote && drop.pageShown()) {
      drop.setPageShown(false);
      m_state.reload();
      m_state.setSelection(doneNote->toLocalFile());
    }
  }
  // The finished import's row settles frame by frame while its record lasts.
  if (drop.done() && !drop.capturing() && !m_doneRowsAnimating) {
    m_doneRowsAnimating = true;
    auto* frames = new QTimer(this);
    frames->setInterval(33);
    connect(frames, &QTimer::timeout, this, [this, frames] {
      ImportDropModel& model = ImportDropModel::shared();
      refreshStatus();
      if (!model.done() || model.capturing()) {
        frames->deleteLater();
        m_doneRowsAnimating = false;
      }
    });
    frames->start();
  }
  scheduleModelRefresh();
}

QPixmap LibraryView::landingRowPicture(const QString& name, const QSize& size) {
  // Drawn apart from the view: a child added while the overlay paints
  // would raise the overlay again and again.
  LibraryStatusRowContent content = landingRow(m_appModel, ImportDropModel::shared(), name);
  content.outerPadding = false;
  LibraryStatusRow row(content);
  row.setPalette(palette());
  Theme::setAppearanceName(&row, Theme::isDark(this) ? QStringLiteral("dark") : QStringLiteral("light"));
  row.setAttribute(Qt::WA_DontShowOnScreen);
  row.resize(size);
  if (row.layout()) row.layout()->activate();
  return row.grab();
}

int LibraryView::landingRowHeight(const QString& name) {
  LibraryStatusRowContent content = landingRow(m_appModel, ImportDropModel::shared(), name);
  content.outerPadding = false;
  LibraryStatusRow row(content);
  row.setPalette(palette());
  const int width = std::max(1, m_status->width() - 16);
  return row.layout() && row.layout()->hasHeightForWidth() ? row.layout()->totalHeightForWidth(width)
                                                           : row.sizeHint().height();
}

bool LibraryView::dropPageShown() const { return ImportDropModel::shared().pageShown(); }

void LibraryView::importDroppedFiles(const QList<QUrl>& files) {
  if (!m_state.selection() && m_state.marked().isEmpty()) ImportDropModel::shared().setPageShown(true);
  if (m_appModel) {
    if (const auto& import = m_appModel->onImportRecordings()) import(files);
  }
  m_detail->refresh();
}

// ---- Keys ------------------------------------------------------------------------

QLineEdit* LibraryView::searchField() const { return m_search->field(); }

void LibraryView::handleEscape() {
  // An announcement on show takes Escape before the library does.
  if (libraryHandleEscape(m_state)) return;
  if (m_state.showingSettings()) {
    m_state.setShowingSettings(false);
  } else if (!m_state.marked().isEmpty()) {
    m_state.clearMarks();
  } else {
    m_state.setSelection(std::nullopt);
  }
}

bool LibraryView::handleCommandKey(const QString& characters, int key) {
  if (m_state.showingSettings()) return false;
  if (isTextInput(QApplication::focusWidget())) return false;
  if (characters == QLatin1String("a")) {
    if (m_state.visibleNotes().isEmpty()) return false;
    m_state.markAll();
    return true;
  }
  if (key != Qt::Key_Backspace && key != Qt::Key_Delete) return false;
  if (m_state.marked().isEmpty() && m_state.selection() == QString::fromLatin1(kWelcomeNoteId) && m_state.example()) {
    m_state.removeExample();
    return true;
  }
  if (m_state.deletionTargets().isEmpty()) return false;
  m_state.requestDelete();
  return true;
}

// ---- Selection and the detail ------------------------------------------------------

std::optional<MeetingNote> LibraryView::selectedNote() const {
  if (!m_state.selection()) return std::nullopt;
  if (const MeetingNote* note = m_state.note(*m_state.selection())) return *note;
  return std::nullopt;
}

std::optional<MeetingNote> LibraryView::shownNote() const {
  if (auto note = selectedNote()) return note;
  if (m_state.example() && m_state.selection() == m_state.example()->id) return m_state.example();
  return std::nullopt;
}

void LibraryView::setDetailTab(int tab) {
  if (m_detailTab == tab) return;
  m_detailTab = tab;
  m_ask->refresh();
}

void LibraryView::onSelectionChanged() {
  if (m_lastSelection == m_state.selection()) return;
  m_lastSelection = m_state.selection();
  m_detailTab = 0;
  if (!m_state.selection()) {
    m_state.reload();
    return;
  }
  // Opening any note but the one the import just wrote closes the drop page.
  ImportDropModel& drop = ImportDropModel::shared();
  const bool importedNote = drop.done() && drop.done()->note && drop.done()->note->toLocalFile() == *m_state.selection();
  if (!importedNote) drop.setPageShown(false);
}

void LibraryView::refreshSidebarContent() {
  if (m_state.sharedActive()) {
    const QList<SharedListEntry> entries = m_state.sharedListEntries();
    if (entries != m_sharedList->entries()) m_sharedList->setEntries(entries);
    m_sharedList->refreshActive();
    m_sidebarContent->setCurrentWidget(m_sharedList);
    return;
  }
  const bool emptyVault = m_state.notes().isEmpty() && m_state.query().isEmpty() && !m_state.showsExample();
  const bool noMatches = !emptyVault && m_state.visibleNotes().isEmpty() && !m_state.showsExample();
  QString headline;
  if (emptyVault) {
    bool busy = false;
    if (m_appModel)
      busy = m_appModel->isGeneratingNote() || m_appModel->pendingRecovery() || m_appModel->noteSaveError() ||
             m_appModel->banner();
    if (!busy) headline = QStringLiteral("No meetings yet");
  } else if (noMatches) {
    headline = QStringLiteral("No matches");
  }
  const bool showList = !emptyVault && !noMatches;
  QWidget* emptyHolder = m_sidebarContent->widget(1);
  if (!showList && headline != m_sidebarEmptyHeadline) {
    if (m_sidebarEmpty) m_sidebarEmpty->deleteLater();
    m_sidebarEmpty = nullptr;
    if (!headline.isEmpty()) {
      EmptyState::Content content;
      content.headline = headline;
      if (noMatches) {
        content.mark = EmptyState::Mark::glyph(AppIcon::magnifyingGlass);
      } else {
        content.subline = QStringLiteral("Start recording below, or join a call and Tavlin will offer to capture it.");
      }
      m_sidebarEmpty = new EmptyState(content, emptyHolder);
      emptyHolder->layout()->addWidget(m_sidebarEmpty);
    }
    m_sidebarEmptyHeadline = headline;
  }
  m_sidebarContent->setCurrentIndex(showList ? 0 : 1);
}

// The main card shows the teammate's note open in the shared list, else the
// detail pane.
void LibraryView::refreshDetail() {
  refreshSharedReader();
  m_detail->setVisible(!m_sharedReader);
  m_detail->refresh();
}

void LibraryView::refreshSharedReader() {
  const std::optional<SharedNoteItem> item = m_state.selectedSharedItem();
  // A note marked seen keeps its reader; only another note or text rebuilds it.
  const auto sameNote = [&] {
    return m_sharedReader && item && m_sharedReader->item().id == item->id &&
           m_sharedReader->item().markdown == item->markdown && m_sharedReader->item().title == item->title;
  };
  if (sameNote()) return;
  if (m_sharedReader) {
    m_sharedReader->hide();
    m_sharedReader->deleteLater();
    m_sharedReader = nullptr;
  }
  m_readerHost->setVisible(item.has_value());
  if (!item) return;
  m_sharedReader = new SharedNoteReader(*item, m_readerHost);
  if (m_appModel) m_sharedReader->setGraphicsEffect(new ContentFade(0, 96, 0, m_sharedReader));
  m_readerHost->layout()->addWidget(m_sharedReader);
}

void LibraryView::refreshStatus() {
  if (!m_appModel) {
    m_status->setRows({});
    return;
  }
  LibraryStatusContext context;
  QPointer<BrevioModel> model(m_appModel);
  context.confirmRecoveryDiscard = [this, model] {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Discard the unfinished meeting?"),
                    QStringLiteral("Discard the unfinished meeting?"), QMessageBox::NoButton, window());
    box.setInformativeText(QStringLiteral("The recovered audio is deleted and can't be recovered afterward."));
    QPushButton* discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() == discard && model)
      if (const auto& action = model->onDiscardRecovery()) action();
  };
  // Only the speech model's rows ask for the settings: they open at its row.
  context.openSpeechSettings = [] {
    pendingSettingsTab() = SettingsTab::General;
    pendingSettingsSection() = QString::fromLatin1(kSpeechSettingsSection);
    showLibrarySettings();
  };
  const LibraryWindowHooks& hooks = libraryWindowHooks();
  if (hooks.availableUpdate) context.availableVersion = hooks.availableUpdate();
  QPointer<LibraryView> self(this);
  context.installUpdate = [self] {
    if (const auto& install = libraryWindowHooks().installUpdate) install();
    if (self) self->refreshStatus();
  };
  context.dismissUpdate = [self] {
    if (const auto& dismiss = libraryWindowHooks().dismissUpdate) dismiss();
    if (self) self->refreshStatus();
  };
  context.drop = &ImportDropModel::shared();
  m_status->setRows(libraryStatusRows(*m_appModel, context), landingIsProcessing(*m_appModel, *context.drop));
}

void LibraryView::refreshSearchVisibility() { m_search->refresh(); }

// ---- Deleting ------------------------------------------------------------------------

void LibraryView::onDeleteRequest() {
  const QList<MeetingNote> targets = m_state.deletionTargets();
  if (targets.isEmpty()) return;
  if (targets.size() == 1)
    setPendingDelete(targets.constFirst());
  else
    setPendingBatch(targets);
}

void LibraryView::setPendingDelete(const std::optional<MeetingNote>& note) {
  m_pendingDelete = note;
  m_ask->refresh();
  if (note) showSingleConfirmation();
}

void LibraryView::setPendingBatch(const QList<MeetingNote>& notes) {
  m_pendingBatch = notes;
  if (!notes.isEmpty()) showBatchConfirmation();
}

// A warning box with "Delete" and Cancel, Cancel the default; the caller
// reads the choice once the box has finished.
QMessageBox* LibraryView::openDeleteConfirmation(const QString& title, const QString& text, const QString& detail,
                                                 QPushButton** remove) {
  if (m_confirmation) m_confirmation->close();
  auto* box = new QMessageBox(window());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(title);
  box->setText(text);
  box->setInformativeText(detail);
  *remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
  QPushButton* cancel = box->addButton(QMessageBox::Cancel);
  box->setDefaultButton(cancel);
  box->setEscapeButton(cancel);
  m_confirmation = box;
  return box;
}

void LibraryView::showSingleConfirmation() {
  QPushButton* remove = nullptr;
  QMessageBox* box = openDeleteConfirmation(
      QStringLiteral("Delete meeting"),
      QStringLiteral("Delete \"%1\"?").arg(m_pendingDelete ? m_pendingDelete->title : QString()),
      QStringLiteral("The note and its recording are removed from your notes folder."), &remove);
  QPointer<LibraryView> self(this);
  // The box closes itself before a button's own handlers run, so the choice
  // is read once it has finished.
  connect(box, &QMessageBox::finished, this, [self, box, remove] {
    if (!self) return;
    const std::optional<MeetingNote> pending = self->m_pendingDelete;
    self->m_pendingDelete.reset();
    self->m_ask->refresh();
    if (box->clickedButton() != remove || !pending) return;
    const QString id = pending->id;
    QTimer::singleShot(kSingleDeleteDelayMs, self, [self, id] {
      if (self) self->m_state.deleteNotes({id});
    });
  });
  box->open();
}

void LibraryView::showBatchConfirmation() {
  QPushButton* remove = nullptr;
  QMessageBox* box = openDeleteConfirmation(
      QStringLiteral("Delete meetings"), QStringLiteral("Delete %1 meetings?").arg(m_pendingBatch.size()),
      QStringLiteral("The notes and their recordings are removed from your notes folder."), &remove);
  QPointer<LibraryView> self(this);
  connect(box, &QMessageBox::finished, this, [self, box, remove] {
    if (!self) return;
    const QList<MeetingNote> pending = self->m_pendingBatch;
    self->m_pendingBatch.clear();
    if (box->clickedButton() != remove) return;
    QStringList ids;
    for (const MeetingNote& note : pending) ids.append(note.id);
    self->m_state.deleteNotes(ids);
  });
  box->open();
}

void LibraryView::requestBatchTagFocus() {
  ++m_batchTagFocus;
  m_detail->refresh();
  m_detail->focusBatchTagField();
}

// ---- The note menu -------------------------------------------------------------------

QList<QAction*> LibraryView::noteMenuActions(const MeetingNote& note, QObject* parent) {
  QList<QAction*> actions;
  const auto add = [&](const QString& title, auto handler) {
    auto* action = new QAction(title, parent);
    connect(action, &QAction::triggered, this, handler);
    actions.append(action);
    return action;
  };
  const qsizetype marks = m_state.marked().size();
  if (marks > 1 && m_state.marked().contains(note.id)) {
    auto* tagMenu = new QMenu(QStringLiteral("Tag %1 meetings").arg(marks));
    connect(parent, &QObject::destroyed, tagMenu, &QObject::deleteLater);
    const QStringList tags = m_state.allTags();
    for (const QString& tag : tags)
      tagMenu->addAction(tag, this, [this, tag] { m_state.addTag(tag, m_state.deletionTargets()); });
    if (!tags.isEmpty()) tagMenu->addSeparator();
    tagMenu->addAction(QStringLiteral("New tag\u2026"), this, [this] { requestBatchTagFocus(); });
    actions.append(tagMenu->menuAction());
    add(QStringLiteral("Delete %1 meetings\u2026").arg(marks), [this] { setPendingBatch(m_state.deletionTargets()); });
    return actions;
  }
  if (note.id == QLatin1String(kWelcomeNoteId)) {
    add(QStringLiteral("Remove"), [this] { m_state.removeExample(); });
    return actions;
  }
  TeamLibraryModel& team = m_state.team();
  const TeamShareState shareState = team.shareState(note);
  if (shareState == TeamShareState::notShared) {
    add(QStringLiteral("Share with ") + team.teamLabel() + QStringLiteral("\u2026"), [&team, note] { team.setPreview(note); });
  } else if (shareState == TeamShareState::shared || shareState == TeamShareState::changed) {
    add(QStringLiteral("Stop sharing"), [&team, note] {
      auto running = team.stopSharing(note);
      Q_UNUSED(running);
    });
  }
  const QString file = note.id;
  add(QStringLiteral("Show in Files"), [this, file] { revealInFileManager(file, failureShownBeside(window())); });
  add(QStringLiteral("Delete\u2026"), [this, note] { setPendingDelete(note); });
  return actions;
}

void LibraryView::showNoteMenu(const MeetingNote& note, const QPoint& globalPosition) {
  QMenu menu(this);
  menu.addActions(noteMenuActions(note, &menu));
  menu.exec(globalPosition);
}

}  // namespace brevio
