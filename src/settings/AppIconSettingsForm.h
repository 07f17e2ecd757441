#pragma once

#include "ui/AppIconChoice.h"

#include <QWidget>

class QLabel;

namespace brevio {

class SnowLeopardShelf;

// Sets the windows' icon from the stored choice: the chosen design, or the
// application's own icon for classic.
void applyStoredAppIcon();

// The App Icon pane: a large preview with its reflection, the design's name
// and the shelf of all thirteen designs. A pick applies at once.
class AppIconSettingsForm : public QWidget {
  Q_OBJECT

 public:
  explicit AppIconSettingsForm(QWidget* parent = nullptr);

  AppIconChoice choice() const { return m_choice; }
  SnowLeopardShelf* shelf() const { return m_shelf; }
  QLabel* nameLabel() const { return m_name; }
  void pick(AppIconChoice choice);

 private:
  void showChoice(AppIconChoice choice);

  AppIconChoice m_choice;
  QWidget* m_preview = nullptr;
  QLabel* m_name = nullptr;
  SnowLeopardShelf* m_shelf = nullptr;
};

}  // namespace brevio
