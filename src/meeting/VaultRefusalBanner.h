#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace brevio {

class BrevioModel;
struct AnnouncedRefusal;

// The banner that says why git commits nothing in the notes folder: shown
// when a run is refused, gone within seconds of the cause ending. Where the
// user may allow what stopped the sync (a place of this computer, an
// unrelated history), it offers that, and the run that follows syncs. While it
// shows, the folder is looked at again every two seconds, quietly and on the
// git queue, since nothing else runs git there until a note changes. A
// change of the notes folder takes it away.
class VaultRefusalBanner : public QObject {
  Q_OBJECT

 public:
  VaultRefusalBanner(BrevioModel& model, std::function<QString()> vault, QObject* parent = nullptr);

 private:
  void show(const AnnouncedRefusal& refusal);
  void admitted();
  void lookAgain();
  void lookedAgain(bool ended);

  BrevioModel& m_model;
  std::function<QString()> m_vault;
  QTimer m_wait;
  std::optional<QString> m_shown;
  bool m_looking = false;
};

}  // namespace brevio
