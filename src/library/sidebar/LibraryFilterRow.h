#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

class QHBoxLayout;
class QMessageBox;
class QScrollArea;
class QScrollBar;
class QPushButton;

namespace brevio {

class ChipEdgeFade;
class LibraryState;
class RenameTagPopover;
class TagChip;

// The strip of filter chips above the meeting list: while this computer is
// in a team, "Shared" switches the list to what the team shares; a tag chip
// filters the list by the tag (a second tap clears it), and its menu renames
// or deletes the tag in every note.
class LibraryFilterRow : public QWidget {
  Q_OBJECT

 public:
  explicit LibraryFilterRow(LibraryState& state, QWidget* parent = nullptr);

  void rebuild();
  QPushButton* chip(const QString& tag) const;
  // The "Shared" chip while the team is enrolled.
  TagChip* sharedChip() const;
  // What the "Shared" chip says to assistive technology.
  static QString sharedChipAccessibility(int newCount);
  void toggleTagFilter(const QString& tag, bool wasActive);

  // The tag chip's menu entries.
  void beginRename(const QString& tag);
  void beginDelete(const QString& tag);
  QMessageBox* openConfirmation() const;
  // The open rename popover, if any.
  RenameTagPopover* renamePopover() const;
  // The delete confirmation's button text: "Delete from 1 meeting".
  static QString deleteButtonText(int count);

  // Whether the chips fade out at the leading and trailing edge: only where
  // more of them lie beyond it.
  std::pair<bool, bool> fadedEdges() const;
  // Scrolls the chips sideways (the wheel does too).
  QScrollBar* horizontalScroll() const;

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TagChip* makeSharedChip();
  void restyleChips();
  void updateFade();

  LibraryState& m_state;
  QHBoxLayout* m_chips = nullptr;
  QScrollArea* m_scroll = nullptr;
  ChipEdgeFade* m_leadingFade = nullptr;
  ChipEdgeFade* m_trailingFade = nullptr;
  QPointer<QMessageBox> m_confirmation;
  QPointer<RenameTagPopover> m_rename;
};

}  // namespace brevio
