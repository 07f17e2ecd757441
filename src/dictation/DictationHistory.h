#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>

namespace brevio {

class SerialExecutor;

// The last ten dictated texts, newest first, so any of them can be copied
// again. One shared store on the main thread, kept in
// Brevio/dictation-history/index.json (folder 0700, file 0600); saves run in
// order on a background strand.
class DictationHistory : public QObject {
  Q_OBJECT

 public:
  struct Entry {
    QUuid id;
    QString text;  // trimmed, never empty
    QDateTime recordedAt;
    bool operator==(const Entry&) const = default;
  };
  static constexpr int kLimit = 10;

  // Created on first use; creating it loads the file.
  static DictationHistory& shared();
  // A store over another folder (tests); loads at once.
  explicit DictationHistory(QString folder, QObject* parent = nullptr);
  ~DictationHistory() override;

  const QList<Entry>& entries() const { return m_entries; }

  // Adds the trimmed text at the front, or refreshes the newest entry when it
  // holds the same text; keeps ten; saves.
  void add(const QString& text);
  // Puts the entry's text on the clipboard; false when no entry has that id.
  bool copy(const QUuid& id);

  // Blocks until every save made so far reached the disk (tests).
  void waitForSaves();
  // Empties the store and its file, as a first launch finds them (tests that
  // share the process's store with earlier ones).
  void clearForTesting();

 Q_SIGNALS:
  void entriesChanged();

 private:
  void load();
  void save();

  QString m_folder;
  QList<Entry> m_entries;
  std::unique_ptr<SerialExecutor> m_queue;
};

}  // namespace brevio
