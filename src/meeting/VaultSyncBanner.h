#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace brevio {

class BrevioModel;

// The banner that says the notes stopped reaching the notes folder's
// remote (a pull or push that could not reach it): shown at each such try
// unless a banner of another cause shows, and gone once a push reaches the
// remote or the notes folder changes. A try told while another banner shows
// waits for that banner to go (the Allow for a remote goes only once the run
// it let through has ended, having met this very failure), then shows, unless
// a push reached the remote or the notes folder changed meanwhile.
class VaultSyncBanner : public QObject {
  Q_OBJECT

 public:
  explicit VaultSyncBanner(BrevioModel& model, QObject* parent = nullptr);

 private:
  void show(const QString& sentence);
  void showWaiting();
  void takeDown();

  BrevioModel& m_model;
  std::optional<QString> m_shown;
  std::optional<QString> m_waiting;  // told while another banner showed
};

}  // namespace brevio
