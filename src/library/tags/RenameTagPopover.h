#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace brevio {

// Whether a typed name can replace `original`: not blank, and not the same
// name apart from letter case.
bool canRenameTag(const QString& draft, const QString& original);

// What a tag chip's "Rename…" opens under the chip: the new name's field,
// Cancel and Rename. It only hands the trimmed name over; renaming the tag
// in the notes is the library's work.
class RenameTagPopover : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 208;

  RenameTagPopover(const QString& original, std::function<void(const QString&)> onRename,
                   std::function<void()> onCancel, QWidget* parent = nullptr);

  QLineEdit* field() const { return m_field; }
  QPushButton* renameButton() const { return m_rename; }
  QPushButton* cancelButton() const { return m_cancel; }
  bool canSave() const;
  // Return: renames when it can, else gives up.
  void submit();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();

  QString m_original;
  std::function<void(const QString&)> m_onRename;
  std::function<void()> m_onCancel;
  QLineEdit* m_field = nullptr;
  QPushButton* m_rename = nullptr;
  QPushButton* m_cancel = nullptr;
};

}  // namespace brevio
