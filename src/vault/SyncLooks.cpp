#include "vault/SyncLooks.h"

#include "vault/GitRunQueue.h"
#include "vault/VaultGitShared.h"

#include "platform/core/SerialExecutor.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>

#include <chrono>
#include <future>
#include <optional>

namespace brevio {

struct SyncRunLooks::Answers {
  QMutex mutex;
  QHash<QString, std::shared_future<QList<FarSideFolder>>> byRemote;
  QHash<QString, std::shared_future<FarSideFolder>> byAddress;  // by notes folder and address
  struct Settings {
    std::optional<UsersGitSettings> read;
    bool unanswered = false;
  };
  QHash<QString, std::shared_future<Settings>> settings;  // by notes folder
  std::optional<std::shared_future<void>> looking;  // the look at every remote, once begun
  QStringList lookedAt;  // the remotes it looks at, by keyOf()
  // Guarded by the store's mutex.
  int runs = 0;
  QElapsedTimer keptSince;  // valid once a run that gave way left them
};

namespace {

using namespace std::chrono_literals;

// The run that waited starts as soon as the one that gave way ends; a run of
// much later looks afresh.
constexpr qint64 kKeptForNextRunMs = 30000;

struct Store {
  QMutex mutex;
  QHash<QString, std::shared_ptr<SyncRunLooks::Answers>> byVault;
};

Store& store() {
  static Store* instance = new Store;
  return *instance;
}

// Where looks go on while the git strand serves commits; never destroyed, as
// a look may still be going when the process exits.
SerialExecutor& lookStrand() {
  static auto* executor = new SerialExecutor(QStringLiteral("in.corvellan.Brevio.vaultlooks"));
  return *executor;
}

// The answers the looks of this thread keep: the sync run's on the git
// strand, the run's own on the look strand.
thread_local SyncRunLooks::Answers* t_answers = nullptr;

class AnswersOfThisThread {
 public:
  explicit AnswersOfThisThread(SyncRunLooks::Answers* answers) : m_outer(t_answers) {
    if (!m_outer) t_answers = answers;
  }
  ~AnswersOfThisThread() { t_answers = m_outer; }
  AnswersOfThisThread(const AnswersOfThisThread&) = delete;
  AnswersOfThisThread& operator=(const AnswersOfThisThread&) = delete;

 private:
  SyncRunLooks::Answers* m_outer;
};

// A remote changed since (another address, another name) is looked at anew.
QString keyOf(const QString& vault, const VaultRemote& remote) {
  return vaultKey(vault) + u'\n' + remote.name + u'\n' + remote.urls.join(u'\n') + QStringLiteral("\n\n") +
         remote.pushurls.join(u'\n');
}

}  // namespace

SyncRunLooks::SyncRunLooks(const QString& vault) : m_key(vaultKey(vault)) {
  Store& kept = store();
  QMutexLocker lock(&kept.mutex);
  std::shared_ptr<Answers>& answers = kept.byVault[m_key];
  const bool stale = answers && answers->runs == 0 && answers->keptSince.isValid() &&
                     answers->keptSince.elapsed() > kKeptForNextRunMs;
  if (!answers || stale) answers = std::make_shared<Answers>();
  m_answers = answers;
  ++m_answers->runs;
  m_installed = !t_answers;
  if (m_installed) t_answers = m_answers.get();
}

SyncRunLooks::~SyncRunLooks() {
  if (m_installed) t_answers = nullptr;
  Store& kept = store();
  QMutexLocker lock(&kept.mutex);
  if (--m_answers->runs > 0) return;
  if (m_gaveWay) {
    m_answers->keptSince.start();
    return;
  }
  const auto found = kept.byVault.find(m_key);
  if (found != kept.byVault.end() && found.value() == m_answers) kept.byVault.erase(found);
}

bool SyncRunLooks::answeredBeforeAnyRunWaits(const QList<VaultRemote>& remotes) {
  QStringList keys;
  for (const VaultRemote& remote : remotes) keys << keyOf(m_key, remote);
  std::shared_future<void> looking;
  {
    QMutexLocker lock(&m_answers->mutex);
    // Kept from a run that gave way, for the remotes as they were then.
    if (!m_answers->looking || m_answers->lookedAt != keys) {
      m_answers->lookedAt = keys;
      auto done = std::make_shared<std::promise<void>>();
      m_answers->looking = done->get_future().share();
      lookStrand().post([vault = m_key, remotes, answers = m_answers, done] {
        const AnswersOfThisThread kept(answers.get());
        for (const VaultRemote& remote : remotes) farSidesOf(vault, remote);
        done->set_value();
      });
    }
    looking = *m_answers->looking;
  }
  while (looking.wait_for(20ms) != std::future_status::ready) {
    if (runsWaiting() > 0) {
      m_gaveWay = true;
      return false;
    }
  }
  return true;
}

namespace {

// `look`'s answer under `key` in `asked` of this thread's run: the first to
// ask looks, the others wait for its answer; outside a run it is looked at
// every time.
template <typename Answer>
Answer kept(QHash<QString, std::shared_future<Answer>> SyncRunLooks::Answers::*asked, const QString& key,
            const std::function<Answer()>& look) {
  SyncRunLooks::Answers* answers = t_answers;
  if (!answers) return look();
  std::shared_ptr<std::promise<Answer>> mine;
  std::shared_future<Answer> answer;
  {
    QMutexLocker lock(&answers->mutex);
    QHash<QString, std::shared_future<Answer>>& byKey = answers->*asked;
    const auto found = byKey.constFind(key);
    if (found != byKey.constEnd()) {
      answer = found.value();
    } else {
      mine = std::make_shared<std::promise<Answer>>();
      answer = mine->get_future().share();
      byKey.insert(key, answer);
    }
  }
  if (mine) {
    // Those waiting on the look hear of its failure too.
    try {
      mine->set_value(look());
    } catch (...) {
      mine->set_exception(std::current_exception());
    }
  }
  return answer.get();
}

}  // namespace

QList<FarSideFolder> keptLookOf(const QString& vault, const VaultRemote& remote,
                                const std::function<QList<FarSideFolder>()>& look) {
  return kept(&SyncRunLooks::Answers::byRemote, keyOf(vault, remote), look);
}

FarSideFolder keptSideOf(const QString& vault, const QString& address, const std::function<FarSideFolder()>& look) {
  return kept(&SyncRunLooks::Answers::byAddress, vaultKey(vault) + u'\n' + address, look);
}

std::optional<UsersGitSettings> keptUsersGitSettings(const QString& vault, bool* unanswered) {
  using Settings = SyncRunLooks::Answers::Settings;
  const Settings answer = kept<Settings>(&SyncRunLooks::Answers::settings, vaultKey(vault), [&] {
    Settings asked;
    asked.read = usersGitSettings(vault, &asked.unanswered);
    return asked;
  });
  if (unanswered) *unanswered = answer.unanswered;
  return answer.read;
}

}  // namespace brevio
