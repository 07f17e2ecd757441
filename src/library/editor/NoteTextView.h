#pragma once

#include "ui/NoteBlockKind.h"

#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QTextEdit>

#include <functional>
#include <map>
#include <utility>

class QMenu;

namespace brevio {

// The note editor's text surface. It shows a note without Markdown markers:
// each paragraph's kind lives in its block format and is drawn here (bullets,
// numbers, checkboxes, quote bars, dividers); typed markers turn into
// formatting on the spot, each conversion one undo step.
class NoteTextView : public QTextEdit {
  Q_OBJECT

 public:
  explicit NoteTextView(QWidget* parent = nullptr);

  // Folder that relative image and file targets resolve against (the vault).
  void setBaseFolder(const QString& folder) { m_baseFolder = folder; }
  QString baseFolder() const { return m_baseFolder; }
  // Given dropped local files, returns the Markdown to insert for them.
  using DropFiles = std::function<QString(const QStringList& files)>;
  void setOnDropFiles(DropFiles onDropFiles) { m_onDropFiles = std::move(onDropFiles); }

  // Room kept below the text, so its end can scroll clear of floating bars
  // and of the bottom fade.
  void setBottomClearance(int points);
  int bottomClearance() const { return m_bottomClearance; }
  // Room above the first line, so it starts below the top fade.
  void setTopClearance(int points);
  // Puts both clearances back after the document was refilled.
  void applyClearances();
  // Re-applies every paragraph's style and numbers ordered lists afresh.
  void restyleAll();
  // The undoable block change of the shortcuts: choosing the kind a
  // paragraph already has turns it back into body text.
  void changeBlock(const NoteBlockKind& kind);
  void toggleBold();
  void toggleItalic();
  // Inserts Markdown (converted) at the caret as one undo step.
  void insertMarkdown(const QString& markdown);
  // Drops and pastes: local files go through the drop callback, anything
  // else from the network is refused; text comes in with the block's style.
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  // The kind of the paragraph holding the caret.
  NoteBlockKind currentKind() const;
  // Names of the steps Undo and Redo would take back ("Change Block",
  // "Indent", "Bold" …); empty for plain typing.
  QString undoActionName() const;
  QString redoActionName() const;
  // Undo and Redo that keep the names in step (they hide QTextEdit's).
  void undo();
  void redo();
  // The right-click menu: the block and emphasis items ahead of the
  // standard editing items, whose Undo and Redo carry the steps' names.
  QMenu* createBlockContextMenu(const QPoint& viewportPoint);
  // Pictures of the note come from the thumbnail store, made off the main
  // thread; until one is there a quiet placeholder of the same size shows.
  QVariant loadResource(int type, const QUrl& name) override;
  // Shows a file in the shared preview window.
  void showPreview(const QString& path);

 Q_SIGNALS:
  // A click (not a drag or a selection) on a link or a file chip.
  void linkActivated(const QString& href);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void thumbnailsArrived();
  bool handleShortcut(QKeyEvent* event);
  bool handleReturn();
  bool handleBackspace();
  bool handleTab(bool back);
  bool convertLineMarker();
  void convertClosingMarker(QChar typed);
  void convertLink();
  // One named undo step: `change` edits through the cursor, then every
  // paragraph is restyled, all inside one edit block.
  void undoable(const QString& name, const std::function<void(QTextCursor&)>& change);
  void recordUndoStep();
  void toggleInline(int key, const QVariant& value, const QString& name);
  void applyKind(const NoteBlockKind& kind, QTextCursor& cursor);
  void setTypingKind(const NoteBlockKind& kind);
  QRectF checkboxRect(const QTextBlock& block) const;
  QTextBlock checkboxAt(const QPoint& viewportPoint) const;
  int currentListIndent() const;

  QString m_baseFolder;
  DropFiles m_onDropFiles;
  // Qt counts undo in commands, several to a step: a step's name is kept by
  // the count its last command reaches, and an undone step's by the count
  // the undo left (with the count its redo returns to).
  std::map<int, QString> m_undoNames;
  std::map<int, std::pair<int, QString>> m_redoSteps;
  QString m_pendingName;
  QPoint m_pressAt;
  int m_bottomClearance = 0;
  int m_topClearance = 0;
  QSet<QUrl> m_waitingImages;
};

}  // namespace brevio
