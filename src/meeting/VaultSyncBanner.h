#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace brevio {

class BrevioModel;

// The banner that says the notes stopped reaching the notes folder's
// remote (a pull or push that could not reach it): shown at each such try
// unless a banner of another cause shows, and gone once a push reaches the
// remote or the notes folder changes.
class VaultSyncBanner : public QObject {
  Q_OBJECT

 public:
  explicit VaultSyncBanner(BrevioModel& model, QObject* parent = nullptr);

 private:
  void show(const QString& sentence);
  void takeDown();

  BrevioModel& m_model;
  std::optional<QString> m_shown;
};

}  // namespace brevio
