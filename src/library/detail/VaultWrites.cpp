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
  VaultWrites::BaseProvider base;
  QString file;
  VaultWrites::EditOperation edit;
  VaultWrites::TouchedPart touched;
  VaultWrites::Stamp stamp;
  VaultWrites::Completion done;
};

struct Result {
  VaultWrites::Outcome outcome = VaultWrites::Outcome::failed;
  std::optional<VaultStore::RevisedNote> written;
};

// The file holds what the edit was made against, or differs from it only
// where the edit does not write. A file that is gone, or that appeared where
// the view knew none, always differs.
std::optional<VaultWrites::Outcome> goAhead(const std::optional<VaultStore::RevisedNote>& base,
                                            const std::optional<VaultStore::RevisedNote>& current,
                                            const VaultWrites::TouchedPart& touched) {
  if (!base || !current) {
    if (base || current) return std::nullopt;
    return VaultWrites::Outcome::wrote;
  }
  if (current->revision == base->revision) return VaultWrites::Outcome::wrote;
  if (touched && touched(current->text) == touched(base->text)) return VaultWrites::Outcome::merged;
  return std::nullopt;
}

Result checkAndWrite(const std::optional<VaultStore::RevisedNote>& base, const QString& file,
                     const VaultWrites::EditOperation& edit, const VaultWrites::TouchedPart& touched) {
  const std::optional<VaultWrites::Outcome> outcome = goAhead(base, VaultStore::readRevised(file), touched);
  if (!outcome) return {VaultWrites::Outcome::stale, std::nullopt};
  if (!edit()) return {VaultWrites::Outcome::failed, std::nullopt};
  return {*outcome, VaultStore::readRevised(file)};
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
    const std::optional<VaultStore::RevisedNote> base = job->base ? job->base() : std::nullopt;
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcher<Result>::finished, this, [this, watcher, job] {
      const Result result = watcher->result();
      watcher->deleteLater();
      finish(*job, result);
      startNext();
    });
    const QString file = job->file;
    const VaultWrites::EditOperation edit = job->edit;
    const VaultWrites::TouchedPart touched = job->touched;
    watcher->setFuture(
        QtConcurrent::run(&m_pool, [base, file, edit, touched] { return checkAndWrite(base, file, edit, touched); }));
  }

  static void finish(const Job& job, const Result& result) {
    switch (result.outcome) {
      case VaultWrites::Outcome::merged:
        qCInfo(lcVaultWrites).noquote() << "note changed on disk outside what an edit rewrites — wrote the edit into it";
        [[fallthrough]];
      case VaultWrites::Outcome::wrote:
        if (result.written && job.stamp) job.stamp(*result.written);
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

void write(BaseProvider base, const QString& file, EditOperation edit, TouchedPart touched, Stamp stamp,
           Completion done) {
  WriteChain::shared().enqueue(
      {std::move(base), file, std::move(edit), std::move(touched), std::move(stamp), std::move(done)});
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

void NoteWriteBase::stamp(const VaultStore::RevisedNote& written, int ticket) {
  if (stampedWrite >= ticket) return;
  stampedWrite = ticket;
  note = written;
}

}  // namespace brevio
