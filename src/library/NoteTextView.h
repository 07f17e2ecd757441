#pragma once

#include "library/NoteBlockKind.h"

#include <QStringList>
#include <QTextEdit>

#include <functional>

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

  // Room kept below the text, so its end can scroll clear of floating bars.
  void setBottomClearance(int points) { setViewportMargins(0, 0, 0, points); }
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

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  bool handleShortcut(QKeyEvent* event);
  bool handleReturn();
  bool handleBackspace();
  bool handleTab(bool back);
  bool convertLineMarker();
  void convertClosingMarker(QChar typed);
  void convertLink();
  void applyKind(const NoteBlockKind& kind, QTextCursor& cursor);
  void setTypingKind(const NoteBlockKind& kind);
  QRectF checkboxRect(const QTextBlock& block) const;
  QTextBlock checkboxAt(const QPoint& viewportPoint) const;
  int currentListIndent() const;

  QString m_baseFolder;
  DropFiles m_onDropFiles;
};

}  // namespace brevio
