#include "meeting/import/ImportDropModel.h"

#include "platform/core/Clock.h"
#include "platform/core/RunAside.h"

#include <QFileInfo>
#include <QPointer>
#include <QSizeF>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include <algorithm>

namespace brevio {

namespace {

using namespace std::chrono_literals;

constexpr QPointF kCardOffset{18, 28};
constexpr QSizeF kCardSize{300, 72};

QString nameOf(const QUrl& url) { return QFileInfo(url.toLocalFile()).fileName(); }

QCoro::Task<void> sleepFor(Milliseconds duration) {
  QCoro::Task<bool> sleeping = Clock::shared().sleep(duration);
  co_await sleeping;
}

}  // namespace

ImportDropModel& ImportDropModel::shared() {
  static ImportDropModel* const model = new ImportDropModel();
  return *model;
}

ImportDropModel::ImportDropModel(QObject* parent) : QObject(parent) {}

void ImportDropModel::setHover(const std::optional<Hover>& hover) { assign(m_hover, hover); }

void ImportDropModel::moveHover(const QPointF& location) {
  if (!m_hover) return;
  m_hover->location = location;
  Q_EMIT changed();
}

void ImportDropModel::setLanding(const std::optional<Landing>& landing) { assign(m_landing, landing); }
void ImportDropModel::setCardFrame(const QRectF& frame) { assign(m_cardFrame, frame); }
void ImportDropModel::setSlotFrame(const QRectF& frame) { assign(m_slotFrame, frame); }
void ImportDropModel::setTranscribed(const std::optional<double>& fraction) { assign(m_transcribed, fraction); }
void ImportDropModel::setSummarizing(bool summarizing) { assign(m_summarizing, summarizing); }
void ImportDropModel::setTranscriptPreview(const std::optional<QString>& preview) { assign(m_transcriptPreview, preview); }
void ImportDropModel::setNoteDraft(const std::optional<QString>& draft) { assign(m_noteDraft, draft); }
void ImportDropModel::setPageShown(bool shown) { assign(m_pageShown, shown); }
void ImportDropModel::setClock(const std::optional<QDateTime>& clock) { assign(m_clock, clock); }
void ImportDropModel::setCapturing(bool capturing) { assign(m_capturing, capturing); }

void ImportDropModel::setHasRow(std::function<bool(const QString&)> test) {
  m_hasRow = test ? std::move(test) : [](const QString&) { return true; };
  Q_EMIT changed();
}

QDateTime ImportDropModel::now() const { return m_clock ? *m_clock : Clock::shared().now(); }

void ImportDropModel::dragEntered(const QList<QUrl>& urls, const QPointF& at) {
  Hover hover;
  hover.location = at;
  if (!urls.isEmpty()) hover.name = nameOf(urls.first());
  hover.count = int(urls.size());
  setHover(hover);
  setCardFrame(QRectF());
  loadWaves(urls);
}

void ImportDropModel::land(bool reduceMotion) {
  std::optional<QString> name;
  if (m_hover && m_hover->count == 1) name = m_hover->name;
  ++m_blinks;
  Q_EMIT changed();
  setSlotFrame(QRectF());
  if (!reduceMotion && m_hover) {
    const QDateTime start = now();
    const QRectF from = m_cardFrame.width() > 0 ? m_cardFrame : QRectF(m_hover->location + kCardOffset, kCardSize);
    setLanding(Landing{start, from, name});
    if (!m_capturing && name) clearLandingLater(start, *name);
  }
  setHover(std::nullopt);
}

void ImportDropModel::clearLandingLater(const QDateTime& start, const QString& name) {
  QPointer<ImportDropModel> self(this);
  auto clearing = [](QPointer<ImportDropModel> model, QDateTime started, QString file) -> QCoro::Task<void> {
    co_await sleepFor(850ms);
    for (int poll = 0; poll < kLandingPolls; ++poll) {
      if (!model || !model->m_landing || model->m_landing->start != started || model->hasRow(file)) break;
      co_await sleepFor(100ms);
    }
    if (model && model->m_landing && model->m_landing->start == started) model->setLanding(std::nullopt);
  };
  QCoro::connect(clearing(self, start, name), this, [] {});
}

void ImportDropModel::loadWaves(const QList<QUrl>& urls) {
  for (const QUrl& url : urls) {
    const QString name = nameOf(url);
    if (m_waves.contains(name)) continue;
    const QString file = url.toLocalFile();
    QPointer<ImportDropModel> self(this);
    auto computing = [](QPointer<ImportDropModel> model, QString path, QString key) -> QCoro::Task<void> {
      QCoro::Task<std::optional<WaveformPeaks::Result>> reading =
          runAside([path] { return WaveformPeaks::ofFile(path, kBars); });
      const std::optional<WaveformPeaks::Result> result = co_await reading;
      if (!model || !result || model->m_waves.contains(key)) co_return;
      model->m_waves.insert(key, *result);
      Q_EMIT model->changed();
    };
    QCoro::connect(computing(self, file, name), this, [] {});
  }
}

void ImportDropModel::start(const QString& name, WaveformPeaks::Result wave) {
  m_waves.insert(name, std::move(wave));
  Q_EMIT changed();
  assign(m_running, std::optional<QString>(name));
  setTranscribed(std::nullopt);
  setSummarizing(false);
  setTranscriptPreview(std::nullopt);
  setNoteDraft(std::nullopt);
}

void ImportDropModel::complete(const QString& name, const QString& title, const QString& subline,
                               const std::optional<QUrl>& note) {
  assign(m_running, std::optional<QString>());
  // Its landing waits for a row of its own, which an import over this soon
  // never gets: left, it read "Importing…" again once the done row went.
  if (m_landing && m_landing->name == name) setLanding(std::nullopt);
  const QDateTime start = now();
  assign(m_done, std::optional<Done>(Done{name, title, subline, note, start}));
  if (!m_capturing) clearDoneLater(start);
}

void ImportDropModel::clearDoneLater(const QDateTime& start) {
  QPointer<ImportDropModel> self(this);
  auto clearing = [](QPointer<ImportDropModel> model, QDateTime started) -> QCoro::Task<void> {
    co_await sleepFor(900ms);
    if (model && model->m_done && model->m_done->start == started) model->assign(model->m_done, std::optional<Done>());
  };
  QCoro::connect(clearing(self, start), this, [] {});
}

void ImportDropModel::reset() {
  assign(m_running, std::optional<QString>());
  setSummarizing(false);
  setTranscriptPreview(std::nullopt);
  setNoteDraft(std::nullopt);
  setPageShown(false);
}

std::optional<double> ImportDropModel::landingProgress() const {
  if (!m_landing) return std::nullopt;
  return std::clamp(double(m_landing->start.msecsTo(now())) / 1000.0 / kLandingSeconds, 0.0, 1.0);
}

std::optional<double> ImportDropModel::doneProgress() const {
  if (!m_done) return std::nullopt;
  return std::clamp(double(m_done->start.msecsTo(now())) / 1000.0 / kDoneSeconds, 0.0, 1.0);
}

std::optional<QSizeF> ImportDropModel::gaze(const QRectF& logo) const {
  QPointF target;
  if (m_hover)
    target = m_hover->location;
  else if (m_landing)
    target = m_cardFrame.center();
  else
    return std::nullopt;
  if (logo.width() <= 0) return std::nullopt;
  return QSizeF(std::clamp((target.x() - logo.center().x()) / 160.0, -2.4, 2.4),
                std::clamp((target.y() - logo.center().y()) / 200.0, -1.5, 1.5));
}

}  // namespace brevio
