#include "settings/team/RecoveryKitStep.h"

#include "settings/SettingsWidgets.h"
#include "settings/team/CopyAndFlash.h"
#include "ui/CheckboxMark.h"
#include "ui/Glass.h"
#include "ui/HoverSurface.h"
#include "ui/SettingsFields.h"
#include "ui/Theme.h"
#include "ui/TranscriptActions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace brevio {

namespace {

constexpr double kPlateRadius = 8;

// A plate filled with the primary colour at 4 %, radius 8.
class KeyPlate : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedPath(QRectF(rect()), kPlateRadius), Theme::ink04().resolve(Theme::appearanceOf(this)));
  }
};

QFont keyFont() {
  QFont font = Theme::mono13();
  font.setWeight(QFont::Medium);
  return font;
}

}  // namespace

QWidget* recoveryKeyBox(const QString& key, bool centred, QWidget* copy) {
  auto* plate = new KeyPlate;
  plate->setObjectName(QStringLiteral("teamRecoveryKeyBox"));
  auto* layout = new QHBoxLayout(plate);
  const int inset = copy ? 10 : 12;
  layout->setContentsMargins(inset, inset, inset, inset);
  layout->setSpacing(8);
  auto* text = new QLabel(recoveryKeyLines(key));
  text->setObjectName(QStringLiteral("teamRecoveryKey"));
  text->setFont(keyFont());
  text->setWordWrap(true);
  text->setTextFormat(Qt::PlainText);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setAlignment(centred ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop);
  // The copy icon sits 3 above the text's first line.
  if (copy) text->setContentsMargins(0, 3, 0, 0);
  layout->addWidget(text, 1);
  if (copy) layout->addWidget(copy, 0, Qt::AlignTop);
  return plate;
}

KitSavedTick::KitSavedTick(bool checked, QWidget* parent)
    : QAbstractButton(parent), m_hover(new HoverSurface(this, kPlateRadius, false, true)) {
  setObjectName(QStringLiteral("teamKitSaved"));
  setCheckable(true);
  setChecked(checked);
  const QString sentence = QStringLiteral("I saved it somewhere safe (password manager, printed, offline).");
  setText(sentence);
  setAccessibleName(sentence);
  setCursor(Qt::PointingHandCursor);
  setMouseTracking(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(9);
  m_mark = new CheckboxMark(checked, 15, Theme::primaryLabel(this), false);
  auto* markBox = new QVBoxLayout;
  markBox->setContentsMargins(0, 2, 0, 0);
  markBox->addWidget(m_mark);
  markBox->addStretch();
  row->addLayout(markBox);
  m_text = settingsText(sentence, 13, false);
  m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(m_text, 1);
  connect(this, &QAbstractButton::toggled, m_mark, &CheckboxMark::setDone);
}

void KitSavedTick::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  m_hover->paint(painter, Theme::appearanceOf(this));
}

RecoveryKitStep::RecoveryKitStep(RecoveryKitInfo kit, std::optional<QString> eyebrow, const QString& explanation,
                                 RecoveryKitVocabulary vocabulary, std::function<void()> onDone,
                                 std::function<void()> onLater, bool checkedForPreview, QWidget* parent)
    : SheetFrame(QStringLiteral("Save your Recovery Kit"), std::move(eyebrow),
                 onLater ? std::optional<QString>(QStringLiteral("Later")) : std::nullopt, QStringLiteral("Done"),
                 checkedForPreview, nullptr, onLater, std::move(onDone), parent),
      m_kit(std::move(kit)),
      m_checkedForPreview(checkedForPreview) {
  setObjectName(QStringLiteral("teamKitStep"));
  confirmButton()->setObjectName(QStringLiteral("teamKitDone"));
  if (cancelButton()) cancelButton()->setObjectName(QStringLiteral("teamKitLater"));
  addContent(settingsText(explanation, 13, true));

  const QString key = m_kit.key;
  m_copyIcon = new CopyAction(QStringLiteral("Copy recovery key"), 26, 16, true, [key] { return key; });
  m_copyIcon->setSecret(true);
  m_copyIcon->setObjectName(QStringLiteral("teamKitCopyIcon"));
  addContent(recoveryKeyBox(key, false, m_copyIcon));

  auto* tools = new QWidget;
  auto* toolsRow = new QHBoxLayout(tools);
  toolsRow->setContentsMargins(0, 0, 0, 0);
  toolsRow->setSpacing(12);
  auto* pdf = new SettingsSecondaryButton(QStringLiteral("Save as PDF"), true, true, [this, vocabulary] {
    saveRecoveryKitPdf(m_kit, vocabulary, this);
  });
  pdf->setObjectName(QStringLiteral("teamSaveKitPdf"));
  m_copy = new SettingsSecondaryButton(QStringLiteral("Copy"), true, true, [this] {
    copyAndFlash(m_kit.key, this, [step = QPointer<RecoveryKitStep>(this)](bool copied) {
      if (step) step->setCopied(copied);
    });
  });
  m_copy->setObjectName(QStringLiteral("teamKitCopy"));
  toolsRow->addWidget(pdf, 1);
  toolsRow->addWidget(m_copy, 1);
  addContent(tools);

  // The tick's hover surface reaches 8 past the content on both sides, so
  // its sentence lines up with the texts above.
  auto* tickLine = new QWidget;
  auto* tickLayout = new QHBoxLayout(tickLine);
  tickLayout->setContentsMargins(-8, 2, -8, 0);
  m_tick = new KitSavedTick(checkedForPreview);
  tickLayout->addWidget(m_tick);
  addContent(tickLine);
  connect(m_tick, &QAbstractButton::toggled, this, [this](bool checked) {
    m_checked = checked;
    refreshDone();
    emit checkedChanged(checked);
  });
}

void RecoveryKitStep::setChecked(bool checked) { m_tick->setChecked(checked); }

void RecoveryKitStep::setCopied(bool copied) {
  m_copied = copied;
  setButtonTitle(m_copy, copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
}

void RecoveryKitStep::refreshDone() { confirmButton()->setEnabled(m_checked || m_checkedForPreview); }

}  // namespace brevio
