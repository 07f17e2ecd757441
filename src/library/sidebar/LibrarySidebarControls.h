#pragma once

#include <QPointer>
#include <QWidget>

namespace brevio {

class BrevioModel;
class LibraryState;
class RoundIconButton;
class WindowRecordPill;

// The controls at the sidebar's foot: the round settings toggle and, when
// the library has the meeting state, the record pill.
class LibrarySidebarControls : public QWidget {
  Q_OBJECT

 public:
  LibrarySidebarControls(LibraryState& state, BrevioModel* model, QWidget* parent = nullptr);

  RoundIconButton* settingsButton() const { return m_settings; }
  WindowRecordPill* recordPill() const { return m_record; }
  // Flips the settings; a change is always announced.
  void toggleSettings();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  // Clicks between the controls fall through to the list beneath.
  void updateMask();

  LibraryState& m_state;
  RoundIconButton* m_settings = nullptr;
  WindowRecordPill* m_record = nullptr;
};

}  // namespace brevio
