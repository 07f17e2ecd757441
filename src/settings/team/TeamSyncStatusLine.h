#pragma once

#include "settings/team/TeamSettingsBackend.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace brevio {

// The colour of a status line's dot.
enum class StatusTone { ok, pending, bad, quiet };

// How team sync is doing, in one short line under the team's name.
QString teamSyncLine(const std::optional<TeamSyncSnapshot>& sync, const QDateTime& now);
StatusTone teamSyncTone(const std::optional<TeamSyncSnapshot>& sync);

// A coloured dot before a short secondary text of at most two lines; the
// dot follows the appearance by itself.
class StatusLine : public QWidget {
  Q_OBJECT

 public:
  StatusLine(const QString& text, StatusTone tone, QWidget* parent = nullptr);
  StatusTone tone() const { return m_tone; }
  QString text() const;
  // The dot's colour in the current appearance.
  QColor dotColour() const;

 private:
  class Dot;
  StatusTone m_tone;
  QLabel* m_text;
};

}  // namespace brevio
