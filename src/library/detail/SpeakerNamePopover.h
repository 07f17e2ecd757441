#pragma once

#include <QFrame>
#include <QStringList>

#include <functional>

class QLineEdit;
class QPushButton;

namespace brevio {

// Where a user types a new name for one speaker, or declares the speaker the
// same person as another one of the transcript. Calls at most one callback
// per action; a click outside closes it without either.
class SpeakerNamePopover : public QFrame {
  Q_OBJECT

 public:
  SpeakerNamePopover(const QString& original, const QStringList& others, QWidget* parent = nullptr);

  void setDraft(const QString& draft);
  QString draft() const;
  // The typed name cleaned, when it may replace the original.
  bool isValid() const;
  void setOnRename(std::function<void(const QString&)> onRename) { m_onRename = std::move(onRename); }
  void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }
  QLineEdit* field() const { return m_field; }
  QPushButton* renameButton() const { return m_rename; }

  // Enter in the field: renames when valid, else cancels.
  void commit();
  void cancel();
  void pick(const QString& other);

 private:
  void refresh();
  void finish(std::function<void()> action);

  QString m_original;
  QLineEdit* m_field = nullptr;
  QPushButton* m_rename = nullptr;
  std::function<void(const QString&)> m_onRename;
  std::function<void()> m_onCancel;
  bool m_done = false;
};

}  // namespace brevio
