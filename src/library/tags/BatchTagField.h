#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLineEdit;

namespace brevio {

class ClockTimer;
class TagSuggestionMenu;

// The suggestions the batch field offers for a draft: every one containing
// the draft (stripped of spaces and "#"), even tags some notes carry already.
QStringList batchTagSuggestions(const QStringList& suggestions, const QString& draft);

// The capsule field of the library's selection pane that puts one tag on
// every marked meeting. It keeps no list: each entered or picked tag goes to
// `onApply`, which decides what the notes need.
class BatchTagField : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 216;

  BatchTagField(QStringList suggestions, std::function<void(const QString&)> onApply, QWidget* parent = nullptr);
  ~BatchTagField() override;

  QLineEdit* field() const { return m_field; }
  TagSuggestionMenu* menu() const;
  bool menuOpen() const { return m_menuOpen; }
  bool menuShown() const;
  // Every change of the counter focuses the field; the value means nothing.
  void setFocusRequest(int request);

  void commit();
  void apply(const QString& tag);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refreshMenu();

  QStringList m_suggestions;
  std::function<void(const QString&)> m_onApply;
  QLineEdit* m_field = nullptr;
  QPointer<TagSuggestionMenu> m_menu;  // lives in the window while shown
  bool m_menuOpen = false;
  int m_focusRequest = 0;
  std::unique_ptr<ClockTimer> m_closeWork;
};

}  // namespace brevio
