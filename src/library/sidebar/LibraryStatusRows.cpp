#include "library/sidebar/LibraryStatusRows.h"

#include "meeting/import/ImportDropModel.h"
#include "meeting/import/ImportDropOverlay.h"
#include "panel/BrevioModel.h"
#include "ui/Theme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace brevio {
namespace {

const QString kStandardSaveError =
    QStringLiteral("Couldn't save the note. Check the notes folder in Settings, then try again.");

template <typename Action>
std::function<void()> callIfSet(const BrevioModel* model, Action (BrevioModel::*getter)() const) {
  return [model, getter] {
    if (const auto& action = (model->*getter)()) action();
  };
}

LibraryStatusRowContent meetingProcessingRow(const BrevioModel& model) {
  LibraryStatusRowContent row;
  row.key = QStringLiteral("processing");
  row.leading = LibraryStatusRowContent::Leading::spinner;
  row.title = model.processingTitle().value_or(QStringLiteral("New meeting"));
  const auto download = model.modelDownloadProgress();
  if (download) {
    row.status = downloadPercentText(*download);
  } else if (model.isRecoveringMeeting()) {
    row.status = QStringLiteral("Recovering this meeting\u2026");
  } else {
    switch (model.processingStage()) {
      case ProcessingStage::Diarizing: row.status = QStringLiteral("Telling the speakers apart\u2026"); break;
      case ProcessingStage::Summarizing: row.status = QStringLiteral("Writing the note\u2026"); break;
      case ProcessingStage::Transcribing: {
        const auto& pass = model.meetingPass();
        row.status = pass && pass->transcribed ? transcribingPercentText(*pass->transcribed)
                                               : QStringLiteral("Transcribing on this computer\u2026");
        break;
      }
    }
  }
  const auto& pass = model.meetingPass();
  if (pass && pass->audioSaved && !download && !model.isRecoveringMeeting() &&
      model.processingStage() != ProcessingStage::Summarizing)
    row.detail = QStringLiteral("Your recording is saved.");
  row.tone = model.isRecoveringMeeting() ? LibraryStatusRowContent::Tone::warning : LibraryStatusRowContent::Tone::neutral;
  row.bar = download;
  return row;
}

LibraryStatusRowContent saveErrorRow(const BrevioModel& model) {
  LibraryStatusRowContent row;
  row.key = QStringLiteral("saveError");
  row.leading = LibraryStatusRowContent::Leading::warning;
  row.title = QStringLiteral("Note not saved");
  row.tone = LibraryStatusRowContent::Tone::warning;
  const QString error = *model.noteSaveError();
  row.status = error == kStandardSaveError ? QStringLiteral("Check the notes folder in Settings, then try again.") : error;
  row.actions.append({QStringLiteral("Try again"), true, QStringLiteral("Try saving the note again"),
                      callIfSet(&model, &BrevioModel::onRetrySave)});
  return row;
}

LibraryStatusRowContent recoveryRow(const BrevioModel& model, const LibraryStatusContext& context) {
  LibraryStatusRowContent row;
  row.key = QStringLiteral("recovery");
  row.leading = LibraryStatusRowContent::Leading::warning;
  row.tone = LibraryStatusRowContent::Tone::warning;
  const auto& title = model.pendingRecovery()->title;
  row.title = title && !title->isEmpty() ? *title : QStringLiteral("Unfinished meeting");
  row.status = QStringLiteral("Tavlin quit during this recording. The audio was kept.");
  row.actions.append({QStringLiteral("Recover"), true, QStringLiteral("Recover the unfinished meeting"),
                      callIfSet(&model, &BrevioModel::onRecoverMeeting)});
  row.actions.append({QStringLiteral("Discard"), false, QStringLiteral("Discard the unfinished meeting"),
                      context.confirmRecoveryDiscard});
  return row;
}

LibraryStatusRowContent bannerRow(BrevioModel& model) {
  const BrevioModel::Banner& banner = *model.banner();
  LibraryStatusRowContent row;
  row.key = QStringLiteral("banner");
  const bool problem = banner.kind == BrevioModel::Banner::Kind::Problem;
  row.leading = problem ? LibraryStatusRowContent::Leading::warning : LibraryStatusRowContent::Leading::none;
  row.tone = problem ? LibraryStatusRowContent::Tone::warning : LibraryStatusRowContent::Tone::neutral;
  row.status = banner.text;
  if (banner.actionLabel && banner.action)
    row.actions.append({*banner.actionLabel, true, QString(), banner.action});
  row.closeLabel = QStringLiteral("Dismiss");
  BrevioModel* writable = &model;
  row.close = [writable] { writable->setBanner(std::nullopt); };
  return row;
}

// A finished import: its surface and waveform settle away over the first
// 0.54 s of the done record, then the row folds away upwards by 0.9 s.
LibraryStatusRowContent importDoneRow(const ImportDropModel& drop) {
  const ImportDropModel::Done& done = *drop.done();
  LibraryStatusRowContent row;
  row.key = QStringLiteral("importDone");
  row.title = done.title;
  row.status = done.subline;
  if (drop.waves().contains(done.name)) row.waveform = drop.waves().value(done.name).peaks;
  row.progress = 1;
  const double t = drop.doneProgress().value_or(1);
  row.settle = importEase(t / 0.6);
  row.collapse = importEase((t - 0.65) / 0.35);
  return row;
}

LibraryStatusRowContent importQueueRow(const BrevioModel& model, const ImportRow& import,
                                    const LibraryStatusContext& context) {
  LibraryStatusRowContent row;
  row.key = QStringLiteral("import:") + import.id;
  row.title = importRowTitle(import);
  const bool hasFolder = import.dir.has_value();
  row.closeLabel = hasFolder ? QStringLiteral("Remove from queue") : QStringLiteral("Dismiss");
  const BrevioModel* m = &model;
  row.close = [m, import] {
    if (const auto& remove = m->onRemoveImport()) remove(import);
  };
  if (const auto* preparing = std::get_if<ImportRow::Preparing>(&import.state)) {
    row.leading = LibraryStatusRowContent::Leading::spinner;
    row.status = preparing->progress > 0
                     ? QStringLiteral("Importing\u2026 ") + QString::number(int(preparing->progress * 100)) + u'%'
                     : QStringLiteral("Importing\u2026");
    row.progress = preparing->progress;
    row.closeLabel.reset();
    row.close = nullptr;
  } else if (const auto* failed = std::get_if<ImportRow::Failed>(&import.state)) {
    row.leading = LibraryStatusRowContent::Leading::warning;
    row.tone = LibraryStatusRowContent::Tone::warning;
    row.status = failed->message;
    if (hasFolder && import.canRetry)
      row.actions.append({QStringLiteral("Try again"), true, QString(), [m, import] {
                            if (const auto& retry = m->onRetryImport()) retry(import);
                          }});
  } else if (std::holds_alternative<ImportRow::Queued>(import.state)) {
    row.status = QStringLiteral("Waiting its turn");
  } else {
    const SpeechModelWaitStatus wait = context.speechModelWait ? context.speechModelWait() : speechModelWaitStatus();
    row.status = wait.text;
    row.bar = wait.progress;
    if (wait.isProblem) {
      row.leading = LibraryStatusRowContent::Leading::warning;
      row.tone = LibraryStatusRowContent::Tone::warning;
      row.actions.append({QStringLiteral("Open Settings"), true, QString(), context.openSpeechSettings});
    }
  }
  return row;
}

}  // namespace

QString transcribingPercentText(double fraction) {
  const long percent = std::min(99L, std::lround(fraction * 100));
  return QStringLiteral("Transcribing\u2026 ") + QString::number(percent) + u'%';
}

QString downloadPercentText(double fraction) {
  return QStringLiteral("Downloading the speech model\u2026 ") + QString::number(long(std::trunc(fraction * 100))) + u'%';
}

QString importRowTitle(const ImportRow& row) {
  const bool failedWithoutFolder = std::holds_alternative<ImportRow::Failed>(row.state) && !row.dir;
  if (failedWithoutFolder && !row.name.isEmpty()) return row.name;
  const QFileInfo info(row.name);
  QString stem = row.name;
  if (!info.suffix().isEmpty()) stem.chop(info.suffix().size() + 1);
  stem = stem.trimmed();
  return stem.isEmpty() ? QStringLiteral("Imported recording") : stem;
}

LibraryStatusRowContent importProcessingRow(const BrevioModel& model, const ImportDropModel& drop,
                                            const QVector<double>& peaks) {
  LibraryStatusRowContent row;
  row.key = QStringLiteral("importProcessing");
  row.leading = LibraryStatusRowContent::Leading::spinner;
  row.title = model.processingTitle().value_or(QStringLiteral("Imported recording"));
  const auto download = model.modelDownloadProgress();
  if (download)
    row.status = downloadPercentText(*download);
  else if (drop.summarizing())
    row.status = QStringLiteral("Writing the note\u2026");
  else if (!drop.transcribed())
    row.status = QStringLiteral("Transcribing on this computer\u2026");
  else
    row.status = transcribingPercentText(*drop.transcribed());
  row.bar = download;
  row.waveform = peaks;
  row.progress = drop.summarizing() ? 1.0 : std::min(1.0, drop.transcribed().value_or(0));
  return row;
}

bool landingIsProcessing(const BrevioModel& model, const ImportDropModel& drop) {
  return drop.landing() && drop.landing()->name && drop.running() == drop.landing()->name && model.isGeneratingNote();
}

LibraryStatusRowContent landingRow(const BrevioModel* model, const ImportDropModel& drop, const QString& name,
                                   const LibraryStatusContext& context) {
  if (model) {
    if (model->isGeneratingNote() && drop.running() == name && drop.waves().contains(name))
      return importProcessingRow(*model, drop, drop.waves().value(name).peaks);
    for (const ImportRow& import : model->importRows())
      if (import.name == name) return importQueueRow(*model, import, context);
  }
  LibraryStatusRowContent row;
  row.key = QStringLiteral("landing:") + name;
  row.leading = LibraryStatusRowContent::Leading::spinner;
  row.title = importRowTitle(ImportRow{QString(), name, ImportRow::Queued{}, {}, false});
  row.status = QStringLiteral("Importing\u2026");
  if (drop.waves().contains(name)) row.waveform = drop.waves().value(name).peaks;
  return row;
}

QList<LibraryStatusRowContent> libraryStatusRows(const BrevioModel& model, const LibraryStatusContext& context) {
  QList<LibraryStatusRowContent> rows;
  BrevioModel& writable = const_cast<BrevioModel&>(model);
  const ImportDropModel* drop = context.drop;
  const std::optional<QString> running = drop ? drop->running() : std::nullopt;
  const bool importRunning = model.isGeneratingNote() && running && drop->waves().contains(*running);
  const std::optional<QString> landing = drop && drop->landing() ? drop->landing()->name : std::nullopt;
  if (drop && drop->done()) {
    rows.append(importDoneRow(*drop));
  } else if (importRunning) {
    // The file that is still landing shows in its slot, not twice.
    if (landing != running) rows.append(importProcessingRow(model, *drop, drop->waves().value(*running).peaks));
  } else if (model.isGeneratingNote()) {
    rows.append(meetingProcessingRow(model));
  } else if (model.noteSaveError()) {
    rows.append(saveErrorRow(model));
  } else if (model.pendingRecovery()) {
    rows.append(recoveryRow(model, context));
  } else if (model.banner()) {
    rows.append(bannerRow(writable));
  } else if (context.availableVersion) {
    LibraryStatusRowContent row;
    row.key = QStringLiteral("update");
    row.title = QStringLiteral("Tavlin ") + *context.availableVersion + QStringLiteral(" is available");
    row.tone = LibraryStatusRowContent::Tone::cobalt;
    row.actions.append({QStringLiteral("Install"), true, QStringLiteral("Install Tavlin ") + *context.availableVersion,
                        context.installUpdate});
    row.closeLabel = QStringLiteral("Dismiss");
    row.close = context.dismissUpdate;
    rows.append(row);
  }

  const QList<ImportRow>& imports = model.importRows();
  qsizetype shown = 0;
  for (const ImportRow& import : imports) {
    if (shown == 3) break;
    if (landing && import.name == *landing) continue;
    rows.append(importQueueRow(model, import, context));
    ++shown;
  }
  if (imports.size() >= 4) {
    LibraryStatusRowContent more;
    more.key = QStringLiteral("moreImports");
    more.status = imports.size() == 4 ? QStringLiteral("1 more recording waiting")
                                      : QString::number(imports.size() - 3) + QStringLiteral(" more recordings waiting");
    rows.append(more);
  }
  return rows;
}

// ---- Drawing -------------------------------------------------------------------

LibraryStatusStack::LibraryStatusStack(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 4);
  layout->setSpacing(0);
  setAccessibleName(QStringLiteral("Status"));
}

void LibraryStatusStack::setLandingSlot(QWidget* slot) {
  m_slot = slot;
  m_slot->setParent(this);
  setRows(m_rows);
}

QList<LibraryStatusRow*> LibraryStatusStack::rowViews() const {
  QList<LibraryStatusRow*> views;
  const QLayout* box = layout();
  for (int i = 0; i < box->count(); ++i)
    if (auto* row = qobject_cast<LibraryStatusRow*>(box->itemAt(i)->widget())) views.append(row);
  return views;
}

// Holds a folding row at its full height and shows only its top part.
QWidget* LibraryStatusStack::foldingRow(const LibraryStatusRowContent& content) {
  auto* fold = new QWidget(this);
  auto* row = new LibraryStatusRow(content, fold);
  const int full = m_doneHeight;
  fold->setFixedHeight(int(std::lround((1 - std::clamp(content.collapse, 0.0, 1.0)) * full)));
  fold->installEventFilter(this);
  row->setGeometry(0, 0, width(), full);
  return fold;
}

bool LibraryStatusStack::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize)
    if (auto* fold = qobject_cast<QWidget*>(watched))
      if (auto* row = fold->findChild<LibraryStatusRow*>(QString(), Qt::FindDirectChildrenOnly))
        row->setGeometry(0, 0, fold->width(), m_doneHeight);
  return QWidget::eventFilter(watched, event);
}

void LibraryStatusStack::setRows(const QList<LibraryStatusRowContent>& rows, bool slotFirst) {
  // The finished import's row is measured until it starts to fold, so the
  // fold starts from the height it was drawn at.
  for (const LibraryStatusRow* shown : rowViews())
    if (shown->content().key == QLatin1String("importDone") && shown->content().collapse <= 0 && shown->height() > 0)
      m_doneHeight = shown->height();
  m_rows = rows;
  auto* box = static_cast<QVBoxLayout*>(layout());
  while (QLayoutItem* item = box->takeAt(0)) {
    if (QWidget* widget = item->widget(); widget && widget != m_slot) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  const bool hasMain = !rows.isEmpty() && !rows.first().key.startsWith(QLatin1String("import:")) &&
                       rows.first().key != QLatin1String("moreImports");
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (m_slot && i == (slotFirst || !hasMain ? 0 : 1)) box->addWidget(m_slot);
    const LibraryStatusRowContent& content = rows[i];
    if (content.key == QLatin1String("moreImports")) {
      auto* more = new QLabel(content.status, this);
      more->setFont(Theme::systemFont(11));
      more->setForegroundRole(QPalette::PlaceholderText);
      more->setContentsMargins(18, 8, 18, 0);
      box->addWidget(more);
    } else if (content.collapse > 0) {
      box->addWidget(foldingRow(content));
    } else {
      box->addWidget(new LibraryStatusRow(content, this));
    }
  }
  if (m_slot && (rows.isEmpty() || (rows.size() == 1 && hasMain && !slotFirst))) box->addWidget(m_slot);
}

}  // namespace brevio
