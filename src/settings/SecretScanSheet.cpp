#include "settings/SecretScanSheet.h"

#include "settings/SettingsWidgets.h"
#include "ui/SettingsContainers.h"
#include "ui/SettingsFields.h"
#include "ui/ThinScrollBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brevio {

QString skippedReasonText(SecretScanner::SkippedFile::Reason reason) {
  switch (reason) {
    case SecretScanner::SkippedFile::Reason::tooLarge: return QStringLiteral("too large");
    case SecretScanner::SkippedFile::Reason::unreadable: return QStringLiteral("unreadable or not text");
    case SecretScanner::SkippedFile::Reason::enumerationFailed: return QStringLiteral("couldn't be listed");
  }
  return {};
}

QString findingLocationLine(const SecretScanner::SecretFinding& finding) {
  return finding.file + QLatin1Char(':') + QString::number(finding.line) + QStringLiteral("  ·  ") +
         finding.maskedMatch;
}

SecretScanSheet::SecretScanSheet(Actions actions, QWidget* parent) : QWidget(parent), m_actions(std::move(actions)) {
  setObjectName(QStringLiteral("secretScanSheet"));
  m_column = new QVBoxLayout(this);
  m_column->setContentsMargins(20, 20, 20, 20);
  m_column->setSpacing(12);
  showFindings(std::nullopt);
}

void SecretScanSheet::clear() {
  while (QLayoutItem* item = m_column->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

void SecretScanSheet::showFindings(
    const std::optional<std::pair<QList<SecretScanner::SecretFinding>, QList<SecretScanner::SkippedFile>>>& findings) {
  clear();
  m_scanning = !findings.has_value();
  if (!findings) {
    m_column->addStretch(1);
    auto* spinner = new QProgressBar(this);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(120, 6);
    m_column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* text = settingsText(QStringLiteral("Scanning your notes for secrets…"), 13, false, this);
    text->setAlignment(Qt::AlignHCenter);
    m_column->addWidget(text);
    m_column->addStretch(1);
    return;
  }
  const auto& [list, skipped] = *findings;
  m_column->addWidget(settingsText(QStringLiteral("Possible secrets in your notes"), 20, false, this, true));
  m_column->addWidget(settingsText(QStringLiteral("Review these matches before enabling agent access. Matches are "
                                                  "redacted in agent responses."),
                                   11, true, this));
  if (!list.isEmpty()) {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scrollWithThinBar(scroll);
    scroll->setMaximumHeight(240);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* rows = new QWidget(scroll);
    rows->setAutoFillBackground(false);
    auto* rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(0);
    const QString lastIdentity = list.last().identity();
    for (const SecretScanner::SecretFinding& finding : list) {
      auto* row = new QWidget(rows);
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 10, 0, 10);
      line->setSpacing(12);
      auto* texts = new QVBoxLayout();
      texts->setSpacing(3);
      texts->addWidget(settingsText(finding.ruleLabel, 13, false, row));
      auto* location = settingsText(findingLocationLine(finding), 11, true, row);
      location->setTextInteractionFlags(Qt::TextSelectableByMouse);
      texts->addWidget(location);
      line->addLayout(texts, 1);
      line->addSpacing(8);
      auto* buttons = new QVBoxLayout();
      buttons->setSpacing(6);
      buttons->addWidget(new SettingsSecondaryButton(QStringLiteral("Show in Files"), true, false,
                                                     [this, finding] { m_actions.reveal(finding); }, row));
      auto* accept = new SettingsSecondaryButton(QStringLiteral("Accept finding"), true, false,
                                                 [this, finding] { m_actions.accept(finding); }, row);
      accept->setObjectName(QStringLiteral("acceptFinding"));
      buttons->addWidget(accept);
      line->addLayout(buttons);
      rowColumn->addWidget(row);
      if (finding.identity() != lastIdentity) rowColumn->addWidget(new SettingsHairline(rows));
    }
    rowColumn->addStretch(1);
    scroll->setWidget(rows);
    m_column->addWidget(scroll);
  } else {
    m_column->addWidget(
        settingsText(QStringLiteral("All findings accepted. You can enable agent access now."), 11, true, this));
  }
  if (!skipped.isEmpty()) {
    m_column->addWidget(settingsText(QString::number(skipped.size()) +
                                         (skipped.size() == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) +
                                         QStringLiteral(" not scanned"),
                                     11, true, this));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scrollWithThinBar(scroll);
    scroll->setMaximumHeight(52);
    auto* lines = new QWidget(scroll);
    auto* lineColumn = new QVBoxLayout(lines);
    lineColumn->setContentsMargins(0, 0, 0, 0);
    lineColumn->setSpacing(2);
    for (const SecretScanner::SkippedFile& file : skipped) {
      auto* label = settingsText(file.file + QStringLiteral(" · ") + skippedReasonText(file.reason), 11, true, lines);
      label->setTextInteractionFlags(Qt::TextSelectableByMouse);
      lineColumn->addWidget(label);
    }
    scroll->setWidget(lines);
    m_column->addWidget(scroll);
  }
  m_column->addStretch(1);
  auto* buttons = new QWidget(this);
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  buttonRow->setSpacing(10);
  buttonRow->addStretch(1);
  buttonRow->addWidget(
      new SettingsSecondaryButton(QStringLiteral("Cancel"), true, false, [this] { m_actions.cancel(); }, buttons));
  auto* enable = new SettingsPrimaryButton(QStringLiteral("Enable anyway"), true, [this] { askToEnable(); }, buttons);
  enable->setObjectName(QStringLiteral("enableAnyway"));
  buttonRow->addWidget(enable);
  m_column->addWidget(buttons);
}

void SecretScanSheet::askToEnable() {
  if (m_confirm) return;
  auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Enable agent access?"),
                                QStringLiteral("Agents will be able to request these files; matches are still redacted "
                                               "in responses."),
                                QMessageBox::NoButton, this);
  QPushButton* enable = alert->addButton(QStringLiteral("Enable"), QMessageBox::DestructiveRole);
  alert->addButton(QMessageBox::Cancel);
  alert->setAttribute(Qt::WA_DeleteOnClose);
  connect(alert, &QMessageBox::finished, this, [this, alert, enable] {
    if (alert->clickedButton() == enable) m_actions.enable();
  });
  m_confirm = alert;
  alert->open();
}

QStringList SecretScanSheet::shownTexts() const {
  QStringList texts;
  // Labels of the current content only: the replaced ones were hidden
  // explicitly and wait for deletion.
  for (const QLabel* label : findChildren<QLabel*>()) {
    const bool replaced = label->testAttribute(Qt::WA_WState_ExplicitShowHide) && label->isHidden();
    bool insideReplaced = false;
    for (const QWidget* up = label->parentWidget(); up && up != this; up = up->parentWidget())
      insideReplaced |= up->testAttribute(Qt::WA_WState_ExplicitShowHide) && up->isHidden();
    if (!replaced && !insideReplaced && !label->text().isEmpty()) texts << label->text();
  }
  return texts;
}

}  // namespace brevio
