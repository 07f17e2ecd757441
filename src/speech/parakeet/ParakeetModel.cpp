#include "speech/parakeet/ParakeetModel.h"

#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/speech/ParakeetBackend.h"
#include "speech/parakeet/ChosenSpeechEngine.h"
#include "speech/parakeet/ParakeetModelDownload.h"
#include "speech/parakeet/ParakeetModelStore.h"
#include "speech/parakeet/ParakeetRecognizer.h"
#include "speech/whisper/ModelHubAnswers.h"
#include "platform/core/RunAside.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <atomic>

namespace brevio {

BREVIO_LOG_CATEGORY(lcParakeetModel, "Dictation")

namespace {

std::atomic<bool> g_ready{false};

std::function<void()>& engineSwapHook() {
  static std::function<void()> hook;
  return hook;
}

using Status = ParakeetModel::Status;
Status statusOf(ParakeetModel::State state) { return Status{state, 0, {}, false}; }

QString describeCurrent() {
  try {
    throw;
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return QStringLiteral("The Parakeet install failed.");
  }
}

}  // namespace

ParakeetModel& ParakeetModel::shared() {
  static ParakeetModel* instance = new ParakeetModel(
      &ParakeetModelStore::isInstalled,
      []() -> QCoro::Task<void> {
        try {
          QCoro::Task<DecoderHandle> loading = ParakeetRecognizer::shared().loadedDecoder(true);
          co_await std::move(loading);
        } catch (...) {
        }
      },
      [](std::function<void(double)> progress) {
        return install(&ParakeetModel::shared(), &ParakeetRecognizer::shared(), std::move(progress));
      },
      [] { return parakeetBackend() != nullptr; });
  return *instance;
}

ParakeetModel::ParakeetModel(InstalledCheck installedCheck, WarmLoad warmLoad, Installer installer,
                             std::function<bool()> runtimeAvailable, QObject* parent)
    : QObject(parent),
      m_installedCheck(std::move(installedCheck)),
      m_warmLoad(std::move(warmLoad)),
      m_installer(std::move(installer)),
      m_runtimeAvailable(std::move(runtimeAvailable)) {
  if (!m_runtimeAvailable())
    m_status = Status{State::Unavailable, 0, parakeetUnavailableReason()};
  else
    m_status = statusOf(m_installedCheck() ? State::Installed : State::NotInstalled);
}

bool ParakeetModel::parakeetReady() { return g_ready.load(); }

void ParakeetModel::setEngineSwapHook(std::function<void()> hook) { engineSwapHook() = std::move(hook); }

void ParakeetModel::update(std::optional<Status> status, std::optional<bool> warm) {
  const Status before = m_status;
  const bool wasReady = before.state == State::Installed && m_warm;
  if (status && *status != m_status) {
    m_status = *status;
    Q_EMIT stateChanged();
  }
  if (warm && *warm != m_warm) {
    m_warm = *warm;
    Q_EMIT warmChanged();
  }
  const bool ready = m_status.state == State::Installed && m_warm;
  g_ready.store(ready);
  if ((ready != wasReady || m_status != before) && engineSwapHook()) engineSwapHook()();
}

void ParakeetModel::refresh() {
  if (m_installTask) return;
  if (!m_runtimeAvailable()) {
    update(Status{State::Unavailable, 0, parakeetUnavailableReason()}, std::nullopt);
    return;
  }
  if (m_installedCheck()) {
    update(statusOf(State::Installed), std::nullopt);
    warmUp();
    return;
  }
  update(Status{State::Downloading, 0, {}}, std::nullopt);
  QPointer<ParakeetModel> self(this);
  m_installTask = SharedTask<Unit>::start([self](CancellationToken) { return installBody(self); });
}

QCoro::Task<Unit> ParakeetModel::installBody(QPointer<ParakeetModel> model) {
  co_await yieldOnce();
  if (!model) co_return Unit{};
  const Installer installer = model->m_installer;
  const std::function<void(double)> progress = [model](double fraction) {
    if (model) model->installProgress(fraction);
  };
  std::optional<QString> failure;
  bool notOffered = false;
  try {
    QCoro::Task<void> installing = installer(progress);
    co_await std::move(installing);
  } catch (const HubStatusError& refused) {
    failure = QString::fromUtf8(refused.what());
    // The hub has no such model, or will not give it: asking again changes nothing.
    notOffered = refused.status() == 404 || refused.status() == 403;
  } catch (const ParakeetModelDownload::ParakeetNotOffered& refused) {
    failure = QString::fromUtf8(refused.what());
    notOffered = true;
  } catch (...) {
    failure = describeCurrent();
  }
  if (!model) co_return Unit{};
  if (failure) {
    qCCritical(lcParakeetModel).noquote() << QStringLiteral("dictation: parakeet install failed: %1").arg(*failure);
    model->update(Status{State::Failed, 0, *failure, notOffered}, std::nullopt);
    model->m_installTask.reset();
    co_return Unit{};
  }
  qCInfo(lcParakeetModel).noquote() << "dictation: parakeet installed at" << Private(ParakeetModelStore::downloadRoot());
  model->m_installTask.reset();
  model->update(statusOf(State::Installed), std::nullopt);
  model->update(std::nullopt, true);
  co_return Unit{};
}

void ParakeetModel::installProgress(double fraction) {
  // A report that arrives after the install moved on leaves the state alone.
  if (!m_installTask) return;
  if (m_status.state != State::Downloading && m_status.state != State::Verifying) return;
  if (m_status.state == State::Verifying && fraction < 1.0) return;
  if (fraction >= 1.0)
    update(statusOf(State::Verifying), std::nullopt);
  else
    update(Status{State::Downloading, fraction, {}}, std::nullopt);
}

void ParakeetModel::warmUp() {
  if (m_warmTask || m_warm || m_status.state != State::Installed) return;
  QPointer<ParakeetModel> self(this);
  m_warmTask = SharedTask<Unit>::start([self](CancellationToken) { return warmBody(self); });
}

QCoro::Task<Unit> ParakeetModel::warmBody(QPointer<ParakeetModel> model) {
  co_await yieldOnce();
  if (!model) co_return Unit{};
  const WarmLoad load = model->m_warmLoad;
  if (load) {
    QCoro::Task<void> loading = load();
    co_await std::move(loading);
  }
  if (!model) co_return Unit{};
  model->m_warmTask.reset();
  if (!model->m_warm) model->recheckFiles();
  co_return Unit{};
}

void ParakeetModel::recheckFiles() {
  if (m_status.state != State::Installed) return;
  if (m_installedCheck()) return;
  qCCritical(lcParakeetModel).noquote() << "dictation: parakeet files no longer match — back to Whisper";
  update(Status{State::Failed, 0, QStringLiteral("the model files are missing or changed.")}, std::nullopt);
}

void ParakeetModel::loadFailed(const QString& message) {
  ParakeetModelStore::removeMarker();
  update(Status{State::Failed, 0, message}, false);
  if (ParakeetModelStore::bundleRejected() && !whisperIsChosen() && !m_installedCheck()) {
    update(statusOf(State::NotInstalled), std::nullopt);
    refresh();
  }
}

void ParakeetModel::markWarm() { update(std::nullopt, true); }

QCoro::Task<void> ParakeetModel::install(QPointer<ParakeetModel> model, ParakeetRecognizer* recognizer,
                                         std::function<void(double)> progress) {
  const QString root = ParakeetModelStore::downloadRoot();
  if (!QDir().mkpath(root))
    throw std::runtime_error(QStringLiteral("Couldn't create %1. Check the free space and permissions, then try again.")
                                 .arg(root)
                                 .toStdString());
  ParakeetModelStore::removeMarker();
  const QString folder = ParakeetModelStore::downloadedFolder();
  // Hashing the weights takes a while: off the main thread. A folder that
  // holds one of the layouts whole needs no download.
  QCoro::Task<bool> checking = runAside([folder] {
    try {
      const ParakeetModelStore::PinTable table = ParakeetModelStore::pinsOf(folder);
      if (table.isEmpty()) return false;
      ParakeetModelStore::verify(folder, table);
      return true;
    } catch (...) {
      return false;
    }
  });
  const bool alreadyThere = co_await checking;
  if (!alreadyThere) {
    const bool existed = QFileInfo::exists(folder);
    QCoro::Task<void> fetching = ParakeetModelDownload::downloadPublished(folder, existed, progress);
    co_await std::move(fetching);
  }
  if (model) model->update(statusOf(State::Verifying), std::nullopt);
  recognizer->reset();
  QCoro::Task<DecoderHandle> loading = recognizer->loadedDecoder(false);
  co_await std::move(loading);
  ParakeetModelStore::writeMarker();
}

}  // namespace brevio
