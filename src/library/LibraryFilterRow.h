#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QMessageBox;
class QPushButton;

namespace brevio {

class LibraryState;
class RenameTagPopover;

// The strip of tag chips above the meeting list: a tap filters the list by
// the tag (a second tap clears it); a chip's menu renames or deletes the tag
// in every note.
class LibraryFilterRow : public QWidget {
  Q_OBJECT

 public:
  explicit LibraryFilterRow(LibraryState& state, QWidget* parent = nullptr);

  void rebuild();
  QPushButton* chip(const QString& tag) const;
  void toggleTagFilter(const QString& tag, bool wasActive);

  // The tag chip's menu entries.
  void beginRename(const QString& tag);
  void beginDelete(const QString& tag);
  QMessageBox* openConfirmation() const;
  // The open rename popover, if any.
  RenameTagPopover* renamePopover() const;
  // The delete confirmation's button text: "Delete from 1 meeting".
  static QString deleteButtonText(int count);

 private:
  LibraryState& m_state;
  QHBoxLayout* m_chips = nullptr;
  QPointer<QMessageBox> m_confirmation;
  QPointer<RenameTagPopover> m_rename;
};

}  // namespace brevio
