#include "library/detail/VaultWrites.h"

#include "vault/VaultGit.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <deque>

namespace brevio {

BREVIO_LOG_CATEGORY(lcVaultWrites, "VaultWrites")

namespace {

struct Job {
  VaultWrites::RevisionProvider base;
  QString file;
  VaultWrites::EditOperation edit;
  VaultWrites::Stamp stamp;
  VaultWrites::Completion done;
};

struct Result {
  VaultWrites::Outcome outcome = VaultWrites::Outcome::failed;
  std::optional<VaultStore::NoteRevision> revision;
};

Result checkAndWrite(const std::optional<VaultStore::NoteRevision>& base, const QString& file,
                     const VaultWrites::EditOperation& edit) {
  const auto current = VaultStore::revision(file);
  if (current.has_value() != base.has_value() || (current && *current != *base))
    return {VaultWrites::Outcome::stale, std::nullopt};
  if (!edit()) return {VaultWrites::Outcome::failed, std::nullopt};
  return {VaultWrites::Outcome::wrote, VaultStore::revision(file)};
}

// The process-wide chain of writes; lives on the main thread.
class WriteChain : public QObject {
 public:
  static WriteChain& shared() {
    static auto* chain = new WriteChain;
    return *chain;
  }

  void enqueue(Job job) {
    m_jobs.push_back(std::move(job));
    if (!m_running) startNext();
  }
  bool idle() const { return !m_running && m_jobs.empty(); }

 private:
  WriteChain() { m_pool.setMaxThreadCount(1); }

  void startNext() {
    if (m_jobs.empty()) {
      m_running = false;
      return;
    }
    m_running = true;
    auto job = std::make_shared<Job>(std::move(m_jobs.front()));
    m_jobs.pop_front();
    const std::optional<VaultStore::NoteRevision> base = job->base ? job->base() : std::nullopt;
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher, job] {
      const Result result = watcher->result();
      watcher->deleteLater();
      finish(*job, result);
      startNext();
    });
    const QString file = job->file;
    const VaultWrites::EditOperation edit = job->edit;
    watcher->setFuture(QtConcurrent::run(&m_pool, [base, file, edit] { return checkAndWrite(base, file, edit); }));
  }

  static void finish(const Job& job, const Result& result) {
    switch (result.outcome) {
      case VaultWrites::Outcome::wrote:
        if (result.revision && job.stamp) job.stamp(*result.revision);
        break;
      case VaultWrites::Outcome::stale:
        qCInfo(lcVaultWrites).noquote()
            << "note changed on disk while an edit waited its turn — keeping the file's version";
        break;
      case VaultWrites::Outcome::failed: break;
    }
    if (job.done) job.done(result.outcome);
  }

  std::deque<Job> m_jobs;
  bool m_running = false;
  QThreadPool m_pool;
};

}  // namespace

namespace VaultWrites {

void write(RevisionProvider base, const QString& file, EditOperation edit, Stamp stamp, Completion done) {
  WriteChain::shared().enqueue({std::move(base), file, std::move(edit), std::move(stamp), std::move(done)});
}

bool idle() { return WriteChain::shared().idle(); }

bool saveTags(const QString& file, const QStringList& tags) {
  const auto text = VaultStore::readText(file);
  if (!text) return false;
  const QString value = VaultStore::normalizedTags(tags, *text);
  const QString updated = VaultStore::settingFrontmatter(QStringLiteral("tags"), value, *text);
  const QString vault = VaultStore::vaultRoot();
  if (!VaultStore::write(updated, file, vault)) return false;
  const QString relative = VaultGit::relativePath(file, vault);
  if (!relative.isEmpty()) VaultGit::commit({relative}, QStringLiteral("Tag meeting note"), vault);
  return true;
}

}  // namespace VaultWrites

void NoteWriteBase::stamp(const VaultStore::NoteRevision& newRevision, int ticket) {
  if (stampedWrite >= ticket) return;
  stampedWrite = ticket;
  revision = newRevision;
}

}  // namespace brevio
