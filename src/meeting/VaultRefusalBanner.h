#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace brevio {

class BrevioModel;

// The banner that says why git commits nothing in the notes folder: shown
// when a run is refused, gone within seconds of the cause ending. While it
// shows, the folder is looked at again every two seconds, quietly and on the
// git queue, since nothing else runs git there until a note changes.
class VaultRefusalBanner : public QObject {
  Q_OBJECT

 public:
  VaultRefusalBanner(BrevioModel& model, std::function<QString()> vault, QObject* parent = nullptr);

 private:
  void show(const QString& sentence);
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
