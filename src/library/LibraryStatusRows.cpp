#include "library/LibraryStatusRows.h"

#include "panel/BrevioModel.h"
#include "ui/Theme.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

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
    const auto [text, problem, progress] =
        context.speechModelWait ? context.speechModelWait()
                                : std::tuple<QString, bool, std::optional<double>>(
                                      QStringLiteral("Waits for the speech model for this language."), false, {});
    row.status = text;
    row.bar = progress;
    if (problem) {
      row.leading = LibraryStatusRowContent::Leading::warning;
      row.tone = LibraryStatusRowContent::Tone::warning;
      row.actions.append({QStringLiteral("Open Settings"), true, QString(), context.openGeneralSettings});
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

QList<LibraryStatusRowContent> libraryStatusRows(const BrevioModel& model, const LibraryStatusContext& context) {
  QList<LibraryStatusRowContent> rows;
  BrevioModel& writable = const_cast<BrevioModel&>(model);
  if (model.isGeneratingNote()) {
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
  for (qsizetype i = 0; i < imports.size() && i < 3; ++i) rows.append(importQueueRow(model, imports[i], context));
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

namespace {

class StatusRowView : public QWidget {
 public:
  StatusRowView(const LibraryStatusRowContent& content, QWidget* parent) : QWidget(parent), m_content(content) {
    setAccessibleName(content.title.value_or(content.status));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 9, 10, 9);
    layout->setSpacing(8);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    const bool warning = content.tone == LibraryStatusRowContent::Tone::warning;
    if (content.title) {
      auto* title = new QLabel(*content.title, this);
      title->setFont(Theme::systemFont(12, QFont::DemiBold));
      texts->addWidget(title);
    }
    if (!content.status.isEmpty()) {
      auto* status = new QLabel(content.status, this);
      status->setFont(Theme::systemFont(11));
      status->setWordWrap(true);
      if (warning) {
        QPalette palette = status->palette();
        palette.setColor(QPalette::WindowText, Theme::isDark(parent) ? QColor::fromRgbF(1.0f, 0.624f, 0.039f)
                                                                     : QColor::fromRgbF(0.639f, 0.29f, 0.0f));
        status->setPalette(palette);
      }
      texts->addWidget(status);
    }
    if (content.detail) {
      auto* detail = new QLabel(*content.detail, this);
      detail->setFont(Theme::systemFont(11));
      texts->addWidget(detail);
    }
    if (content.bar) {
      auto* bar = new QProgressBar(this);
      bar->setRange(0, 1000);
      bar->setValue(int(*content.bar * 1000));
      bar->setTextVisible(false);
      bar->setFixedHeight(4);
      texts->addWidget(bar);
    }
    if (!content.actions.isEmpty()) {
      auto* actions = new QHBoxLayout();
      actions->setSpacing(6);
      for (const auto& action : content.actions) {
        auto* button = new QPushButton(action.title, this);
        button->setFont(Theme::systemFont(11, action.primary ? QFont::DemiBold : QFont::Normal));
        if (!action.accessibility.isEmpty()) button->setAccessibleName(action.accessibility);
        auto run = action.run;
        connect(button, &QPushButton::clicked, this, [run] {
          if (run) run();
        });
        actions->addWidget(button);
      }
      actions->addStretch();
      texts->addLayout(actions);
    }
    layout->addLayout(texts, 1);
    if (content.closeLabel) {
      auto* close = new QToolButton(this);
      close->setText(QStringLiteral("\u2715"));
      close->setAutoRaise(true);
      close->setAccessibleName(*content.closeLabel);
      close->setToolTip(*content.closeLabel);
      auto run = content.close;
      connect(close, &QToolButton::clicked, this, [run] {
        if (run) run();
      });
      layout->addWidget(close, 0, Qt::AlignTop);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (m_content.key == QLatin1String("moreImports")) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QColor fill = Theme::ink04().resolve(this);
    if (m_content.tone == LibraryStatusRowContent::Tone::cobalt) fill = QColor::fromRgbF(0.329f, 0.482f, 0.988f, 0.12f);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(Theme::ink08().resolve(this), 0.5));
    painter.drawPath(shape);
    if (m_content.leading == LibraryStatusRowContent::Leading::spinner || m_content.leading == LibraryStatusRowContent::Leading::warning) {
      const QColor mark = m_content.leading == LibraryStatusRowContent::Leading::warning
                              ? (Theme::isDark(this) ? QColor::fromRgbF(1.0f, 0.624f, 0.039f)
                                                     : QColor::fromRgbF(0.639f, 0.29f, 0.0f))
                              : Theme::secondaryLabel(this);
      painter.setBrush(mark);
      painter.setPen(Qt::NoPen);
      painter.drawEllipse(QPointF(7, 17), 2.5, 2.5);
    }
  }

 private:
  LibraryStatusRowContent m_content;
};

}  // namespace

LibraryStatusStack::LibraryStatusStack(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 4, 10, 8);
  layout->setSpacing(6);
  setAccessibleName(QStringLiteral("Status"));
}

void LibraryStatusStack::setRows(const QList<LibraryStatusRowContent>& rows) {
  m_rows = rows;
  auto* box = static_cast<QVBoxLayout*>(layout());
  while (QLayoutItem* item = box->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  for (const LibraryStatusRowContent& content : rows) box->addWidget(new StatusRowView(content, this));
  setVisible(!rows.isEmpty());
}

}  // namespace brevio
