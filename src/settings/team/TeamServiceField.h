#pragma once

#include <QWidget>

#include <qcoro/qcorotask.h>

namespace brevio {

class BrevioField;
class SettingsFieldRow;

// The "Team service" field of the Team and iPhone tabs: the address of the
// team service the person's team runs. It is checked as it is typed; Return
// (or leaving the field) stores a good one in "teamSyncBaseURL", where the
// tabs take it up at once, and asks the service whether it answers. Empty
// text forgets the address. The caption under it says what the address is
// for, what is wrong with what was typed, or how the service answered.
class TeamServiceField : public QWidget {
  Q_OBJECT

 public:
  // `purpose`: the sentence shown while no address is set.
  explicit TeamServiceField(QString purpose, QWidget* parent = nullptr);

  QString captionText() const;
  bool captionWarns() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitCaption();
  void follow(const QString& typed);
  void apply();
  void showStored();
  QCoro::Task<void> check(QUrl url);
  void setCaption(const QString& text, bool warning);

  QString m_purpose;
  BrevioField* m_field;
  SettingsFieldRow* m_row;
  QString m_checked;  // the address the caption's last check was about
  int m_checks = 0;
};

}  // namespace brevio
