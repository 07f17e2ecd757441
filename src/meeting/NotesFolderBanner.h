#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace brevio {

class BrevioModel;

// The banner that says the notes folder is not there to write into and
// cannot be made (a file in its place, no permission, a read-only drive):
// shown when a writer met that, unless another banner already shows, and
// gone within seconds of the cause ending. While it shows, the folder is
// made again every two seconds, quietly, since nothing else may need it
// until the next note. A change of the notes folder takes it away.
class NotesFolderBanner : public QObject {
  Q_OBJECT

 public:
  NotesFolderBanner(BrevioModel& model, std::function<QString()> vault, QObject* parent = nullptr);

 private:
  void show(const QString& sentence);
  void lookAgain();
  void folderChanged();

  BrevioModel& m_model;
  std::function<QString()> m_vault;
  QTimer m_wait;
  std::optional<QString> m_shown;
};

}  // namespace brevio
