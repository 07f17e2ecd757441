#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include <map>
#include <optional>

namespace brevio::engine {

// The models this run did not load because memory was short, each with the
// sentence that says so, for Settings to show beside the speech engine. A
// later load of the same model that goes ahead takes its sentence away.
// Written from any thread; `changed` is emitted on this object's thread.
class MemoryShortNotice : public QObject {
  Q_OBJECT

 public:
  static MemoryShortNotice& shared();

  void refused(const QString& model, const QString& sentence);
  void loaded(const QString& model);
  // The newest refusal's sentence, or none.
  std::optional<QString> text() const;
  // Whether `model` was refused and has not loaded since.
  bool refuses(const QString& model) const;

 Q_SIGNALS:
  void changed();

 private:
  void announce();

  mutable QMutex m_mutex;
  std::map<QString, std::pair<quint64, QString>> m_refusals;  // by model: order of arrival, sentence
  quint64 m_arrivals = 0;
};

}  // namespace brevio::engine
