#pragma once

#include "library/detail/LibraryDetailHost.h"
#include "vault/MeetingNote.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QLinearGradient;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace brevio {

class BrevioModel;
class EmptyState;
class ImportDropCatcher;
class ImportDropOverlay;
class ImportLandingSlot;
class LibraryAskBar;
class LibraryDetailPane;
class LibraryFilterRow;
class LibraryNoteList;
class LibraryState;
class LibraryStatusStack;
class IPhoneSidebarRow;
class LibrarySidebarControls;
class LibraryVaultWatcher;
class SharedNoteReader;
class SharedNotesList;
class TitlebarSearch;

// The mask the sidebar's content is drawn through: opaque, then fading from
// 96 points above the foot of `height` to nothing where the controls that
// stand over its last `underControls` points begin, so no row reads
// through the gear and "Start recording".
QLinearGradient sidebarFootFade(int height, int underControls = 0);

// The background of the library window: near black in the dark appearance,
// near white in the light one.
QColor libraryBackgroundColor(const QWidget* widget);

// The library window's content: the sidebar (search, tag filters, status
// rows and the meeting list) and the main card (the detail pane with the ask
// bar and the answer under it), with the delete confirmations and the
// window's keyboard commands.
class LiquidGlassSurface;

class LibraryView : public QWidget, public LibraryDetailHost {
  Q_OBJECT

 public:
  LibraryView(LibraryState& state, BrevioModel* appModel, QWidget* parent = nullptr);
  ~LibraryView() override;

  LibraryState& state() override { return m_state; }
  BrevioModel* appModel() const override;

  // ---- Parts, for tests and the window ----
  QLineEdit* searchField() const;
  TitlebarSearch* titlebarSearch() const { return m_search; }
  LibraryFilterRow* filterRow() const { return m_filters; }
  LibraryNoteList* noteList() const { return m_list; }
  SharedNotesList* sharedList() const { return m_sharedList; }
  // The teammate's note open in the main card, if any.
  SharedNoteReader* sharedReader() const { return m_sharedReader; }
  LibraryStatusStack* statusStack() const { return m_status; }
  LibraryDetailPane* detailPane() const { return m_detail; }
  LibraryAskBar* askBar() const { return m_ask; }
  EmptyState* sidebarEmptyState() const { return m_sidebarEmpty; }
  LibraryVaultWatcher* vaultWatcher() const { return m_watcher; }
  LibrarySidebarControls* sidebarControls() const { return m_controls; }
  IPhoneSidebarRow* iPhoneRow() const { return m_iPhoneRow; }
  // The open delete confirmation, if any.
  QMessageBox* openConfirmation() const;

  // ---- View state ----
  const std::optional<MeetingNote>& pendingDelete() const { return m_pendingDelete; }
  const QList<MeetingNote>& pendingBatch() const { return m_pendingBatch; }
  void setPendingDelete(const std::optional<MeetingNote>& note);
  void setPendingBatch(const QList<MeetingNote>& notes) override;
  int detailTab() const override { return m_detailTab; }
  void setDetailTab(int tab) override;
  int batchTagFocus() const override { return m_batchTagFocus; }
  void requestBatchTagFocus();

  // Hands dropped files to the import; opens the drop page when nothing is
  // selected or marked.
  void importDroppedFiles(const QList<QUrl>& files);
  bool dropPageShown() const override;
  ImportDropCatcher* dropCatcher() const { return m_dropCatcher; }
  ImportDropOverlay* dropOverlay() const { return m_dropOverlay; }
  ImportLandingSlot* landingSlot() const { return m_landingSlot; }
  // The list's row for a dropped file, drawn at `size` (the flying row).
  QPixmap landingRowPicture(const QString& name, const QSize& size);
  int landingRowHeight(const QString& name);

  // The selected vault note (never the welcome note), and what the detail
  // pane shows (the selected note, else the selected welcome note).
  std::optional<MeetingNote> selectedNote() const;
  std::optional<MeetingNote> shownNote() const override;

  void requestSettings(SettingsTab tab) override { Q_EMIT settingsRequested(tab); }
  QWidget* hostWidget() override { return this; }

  // Applies the light or dark palette the window is drawn in.
  void applyAppearance();

  // A click on the sidebar's content outside any row: nothing selected and
  // the settings closed.
  void clearSelectionOnTap();
  QGraphicsOpacityEffect* sidebarFootFadeEffect() const { return m_footFade; }

  // Escape: closes the settings, else clears the marks, else the selection.
  void handleEscape();
  // Command(Ctrl)-A and Command(Ctrl)-Delete; true when taken.
  bool handleCommandKey(const QString& characters, int key);

  // The note menu of a row.
  void showNoteMenu(const MeetingNote& note, const QPoint& globalPosition);
  QList<QAction*> noteMenuActions(const MeetingNote& note, QObject* parent);
  // What the view shows behind its parts: the window's background under the
  // sidebar's glass, baked or its stand-in. A part that must melt into it
  // paints this under itself.
  void paintBackdrop(QPainter& painter);

 Q_SIGNALS:
  void closeRequested();
  void quitRequested();
  // The settings should open on `tab` (General for the keyboard shortcut).
  void settingsRequested(SettingsTab tab);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildSidebar(QVBoxLayout* column);
  void installShortcuts();
  void layoutSidebarFoot();
  void updateSidebarFootFade();
  void hostImportDrop();
  void onDropModelChanged();
  void observeModels();
  void refreshSidebarContent();
  void refreshSharedReader();
  void refreshDetail();
  void refreshStatus();
  void scheduleModelRefresh();
  void refreshSearchVisibility();
  void onSelectionChanged();
  void onDeleteRequest();
  QMessageBox* openDeleteConfirmation(const QString& title, const QString& text, const QString& detail,
                                     QPushButton** remove);
  void showSingleConfirmation();
  void showBatchConfirmation();

  LibraryState& m_state;
  QPointer<BrevioModel> m_appModel;
  QWidget* m_sidebar = nullptr;
  LiquidGlassSurface* m_glass = nullptr;
  QWidget* m_card = nullptr;
  TitlebarSearch* m_search = nullptr;
  LibraryFilterRow* m_filters = nullptr;
  QWidget* m_hairline = nullptr;
  LibraryStatusStack* m_status = nullptr;
  QStackedWidget* m_sidebarContent = nullptr;
  LibraryNoteList* m_list = nullptr;
  SharedNotesList* m_sharedList = nullptr;
  QWidget* m_readerHost = nullptr;
  SharedNoteReader* m_sharedReader = nullptr;
  EmptyState* m_sidebarEmpty = nullptr;
  QString m_sidebarEmptyHeadline;
  LibraryDetailPane* m_detail = nullptr;
  LibraryAskBar* m_ask = nullptr;
  QPointer<QMessageBox> m_confirmation;
  LibraryVaultWatcher* m_watcher = nullptr;
  LibrarySidebarControls* m_controls = nullptr;
  IPhoneSidebarRow* m_iPhoneRow = nullptr;
  QGraphicsOpacityEffect* m_footFade = nullptr;

  std::optional<MeetingNote> m_pendingDelete;
  QList<MeetingNote> m_pendingBatch;
  int m_detailTab = 0;
  int m_batchTagFocus = 0;
  ImportDropCatcher* m_dropCatcher = nullptr;
  ImportDropOverlay* m_dropOverlay = nullptr;
  ImportLandingSlot* m_landingSlot = nullptr;
  std::optional<QUrl> m_lastDoneNote;
  bool m_doneRowsAnimating = false;
  bool m_refreshScheduled = false;
  std::optional<QString> m_lastSelection;
};

}  // namespace brevio
