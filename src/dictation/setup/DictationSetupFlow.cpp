#include "dictation/setup/DictationSetupFlow.h"

#include "dictation/settings/DictationKeycap.h"
#include "speech/whisper/WhisperModelFiles.h"
#include "ui/ButtonStyles.h"
#include "ui/LibraryButtons.h"
#include "ui/PermissionRows.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brevio {

namespace {

bool granted(DictationPermission permission) { return permission == DictationPermission::granted; }

QString wholePercent(double fraction) { return QString::number(qint64(std::floor(fraction * 100))) + QStringLiteral(" %"); }

QString enableFailureText(const DictationController::EnableFailure& failure) {
  if (failure.kind == DictationController::EnableFailure::Kind::accessibilityDenied)
    return QStringLiteral("Tavlin doesn't have Accessibility yet, so it can't listen for your dictation key.");
  if (!failure.message.isEmpty()) return failure.message;
  return QStringLiteral("The desktop refused the keyboard listener. Restart Tavlin and try again.");
}

QString waitingLabel(const WhisperLargeDownload::Status& status) {
  using Kind = WhisperLargeDownload::Kind;
  switch (status.kind) {
    case Kind::waitingForWiFi: return QStringLiteral("Waiting for Wi-Fi");
    case Kind::waitingForCall: return QStringLiteral("Starts after your call");
    case Kind::notEnoughSpace: return QStringLiteral("Not enough space");
    default: return QStringLiteral("Waiting");
  }
}

QLabel* text(const QString& content, double points, QFont::Weight weight, double alpha, QWidget* parent) {
  auto* label = new QLabel(content, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(Theme::systemFont(points, weight));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Theme::primaryLabel(parent, alpha));
  label->setPalette(palette);
  return label;
}

StyledButton* capsuleButton(const QString& title, std::function<void()> action, QWidget* parent) {
  CapsuleButtonStyle style;
  style.fill = Theme::ink07();
  style.stroke = Theme::ink12();
  style.hPadding = 14;
  style.vPadding = 5;
  auto* button = new StyledButton(style, parent);
  ButtonLabel label;
  label.text = title;
  label.font = Theme::systemFont(12);
  button->setLabel(label);
  button->setAccessibleName(title);
  QObject::connect(button, &QAbstractButton::clicked, parent, std::move(action));
  return button;
}

}  // namespace

QString dictationKeyShortName(const DictationKey& key) {
  return key.presetID == QLatin1String("fn") ? QStringLiteral("fn") : key.label;
}

QString dictationSetupTitle(DictationSetupStep step, const DictationSetupState& state) {
  const QString name = dictationKeyShortName(state.key);
  switch (step) {
    case DictationSetupStep::permissions:
      if (granted(state.mic)) {
        if (state.accessibility == DictationPermission::denied) return QStringLiteral("Accessibility is off");
        if (granted(state.accessibility)) return QStringLiteral("Two permissions");
        return QStringLiteral("Type for you");
      }
      if (!granted(state.accessibility)) return QStringLiteral("Two permissions");
      if (state.mic == DictationPermission::denied) return QStringLiteral("Microphone is off");
      return QStringLiteral("Hear you");
    case DictationSetupStep::key:
      if (!state.keyReaches && state.keyUnreachable) return QStringLiteral("Pick another key");
      return QStringLiteral("Hold ") + name + QStringLiteral(" to dictate");
    case DictationSetupStep::tryIt: return QStringLiteral("Say your first sentence");
    case DictationSetupStep::dictate:
      return state.pickerOpen ? QStringLiteral("Pick another key") : QStringLiteral("Try your voice");
  }
  return {};
}

QString dictationSetupSubtitle(DictationSetupStep step, const DictationSetupState& state, bool largeModelComplete) {
  switch (step) {
    case DictationSetupStep::permissions:
      if (granted(state.mic)) {
        if (state.accessibility == DictationPermission::denied)
          return QStringLiteral("Turn it on in your desktop's settings.");
        if (granted(state.accessibility)) return QStringLiteral("Tavlin needs both to hear you and type for you.");
        return QStringLiteral("So dictated text lands in any app.");
      }
      if (!granted(state.accessibility)) return QStringLiteral("Tavlin needs both to hear you and type for you.");
      if (state.mic == DictationPermission::denied)
        return QStringLiteral("Connect a microphone or unmute it in your sound settings.");
      return QStringLiteral("For meetings and dictation.");
    case DictationSetupStep::key: return QStringLiteral("Hold it, speak, let go. Your words get typed.");
    case DictationSetupStep::tryIt: return QStringLiteral("Try it right here before you use it anywhere else.");
    case DictationSetupStep::dictate:
      if (state.enableFailure) return enableFailureText(*state.enableFailure);
      if (state.pickerOpen)
        return QStringLiteral("This keyboard may not have ") + dictationKeyShortName(state.key) +
               QStringLiteral(", so pick one it does have.");
      if (state.modelFailed && state.modelWaiting)
        return waitingLabel(*state.modelWaiting) + QStringLiteral(". You can continue without it.");
      if (state.modelFailed && state.preparingTimedOut) return QStringLiteral("Preparing is taking longer than expected");
      if (state.modelFailed) return QStringLiteral("Download interrupted");
      if (state.modelReady && largeModelComplete) return QStringLiteral("Hold the key and speak. Release to see your words.");
      if (state.modelReady)
        return QStringLiteral("Hold the key and speak. Release to see your words. Tavlin is downloading a second "
                              "speech model in the background for more languages.");
      if (state.modelPreparing) return QStringLiteral("Preparing speech recognition. A few seconds, once.");
      return QStringLiteral("Downloading speech recognition for meetings and dictation.");
  }
  return {};
}

QString dictationSetupReachLine(const DictationSetupState& state) {
  const QString name = dictationKeyShortName(state.key);
  if (state.keyReaches) return name + QStringLiteral(" reaches Tavlin");
  if (state.keyUnreachable)
    return QStringLiteral("No press has arrived from ") + name + QStringLiteral(" yet. This keyboard may not have it.");
  return QStringLiteral("Tap ") + name + QStringLiteral(" once to check it reaches Tavlin");
}

DictationSetupStatus dictationSetupStatus(const DictationSetupState& state) {
  using Kind = DictationSetupStatus::Kind;
  if (state.enableFailure) return {Kind::notice, enableFailureText(*state.enableFailure), QStringLiteral("Open Settings")};
  if (state.modelFailed) {
    QString why = QStringLiteral("The speech model could not finish downloading.");
    if (state.modelWaiting)
      why = waitingLabel(*state.modelWaiting) + QStringLiteral(". You can continue without it.");
    else if (state.preparingTimedOut)
      why = QStringLiteral("Preparing the speech model is taking longer than expected.");
    return {Kind::notice, why, QStringLiteral("Try again")};
  }
  if (state.modelPreparing) return {Kind::plain, QStringLiteral("Preparing speech recognition. A few seconds, once."), {}};
  if (!state.modelProgress) return {};
  return {Kind::progress, QStringLiteral("Downloading speech model · ") + wholePercent(*state.modelProgress), {}};
}

DictationSetupFooter dictationSetupFooter(DictationSetupStep step, const DictationSetupState& state,
                                          const QString& dictated) {
  DictationSetupFooter footer;
  if (step == DictationSetupStep::dictate && state.modelFailed) {
    footer.middle = QStringLiteral("Continue");
    footer.primary = QStringLiteral("Retry");
    return footer;
  }
  if (state.pickerOpen) return footer;
  const bool last = step == DictationSetupStep::tryIt || step == DictationSetupStep::dictate;
  footer.primary = last ? QStringLiteral("Done") : QStringLiteral("Continue");
  if (step == DictationSetupStep::tryIt) footer.primaryEnabled = state.modelReady;
  if (step == DictationSetupStep::dictate) footer.primaryEnabled = !dictated.isEmpty() || state.modelReady;
  return footer;
}

DictationSetupFlow::DictationSetupFlow(DictationSetupModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
  setObjectName(QStringLiteral("dictationSetupFlow"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  m_title = text(QString(), 20, QFont::DemiBold, 1.0, this);
  m_title->setAlignment(Qt::AlignCenter);
  m_subtitle = text(QString(), 13, QFont::Normal, 0.55, this);
  m_subtitle->setAlignment(Qt::AlignCenter);
  column->addWidget(m_title);
  column->addSpacing(8);
  column->addWidget(m_subtitle);
  column->addSpacing(14);
  m_pages = new QStackedWidget(this);
  m_permissionsPage = buildPermissions();
  m_keyPage = buildKey();
  m_pickerPage = buildPicker();
  m_tryPage = buildTry();
  for (QWidget* page : {m_permissionsPage, m_keyPage, m_pickerPage, m_tryPage}) m_pages->addWidget(page);
  column->addWidget(m_pages, 1);
  column->addSpacing(14);
  m_footerSlot = new QWidget(this);
  new QVBoxLayout(m_footerSlot);
  m_footerSlot->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(m_footerSlot);
  connect(&m_model, &DictationSetupModel::changed, this, &DictationSetupFlow::refresh);
  refresh();
}

QList<PermissionRow> DictationSetupFlow::permissionRows() const {
  const DictationSetupState& state = m_model.state();
  QList<PermissionRow> rows;
  DictationSetupModel* model = &m_model;
  if (!granted(state.mic)) {
    PermissionRow mic;
    mic.id = QStringLiteral("Microphone");
    mic.icon = AppIcon::microphone;
    mic.title = QStringLiteral("Microphone");
    mic.why = QStringLiteral("Records your voice for meetings and dictation.");
    mic.deniedTitle = QStringLiteral("No microphone found");
    mic.deniedWhy = QStringLiteral("Connect a microphone or unmute it in your sound settings, then allow again.");
    mic.state = state.mic;
    mic.allow = [model] { model->allowMic(); };
    mic.settings = [model] { model->openMicSettings(); };
    rows << mic;
  }
  if (!granted(state.accessibility)) {
    PermissionRow access;
    access.id = QStringLiteral("Accessibility");
    access.icon = AppIcon::key;
    access.title = QStringLiteral("Accessibility");
    access.why = QStringLiteral("Places dictated words where you're typing.");
    access.deniedTitle = QStringLiteral("Accessibility access is off");
    access.deniedWhy = QStringLiteral("Turn on the desktop's accessibility support to insert dictated text.");
    access.state = state.accessibility;
    access.allow = [model] { model->allowAccessibility(); };
    access.settings = [model] { model->openAccessibilitySettings(); };
    rows << access;
  }
  return rows;
}

QWidget* DictationSetupFlow::buildPermissions() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  m_permissions = new PermissionRowList(permissionRows(), ReceiptTickTone::secondary, true, page);
  layout->addWidget(m_permissions);
  layout->addStretch(1);
  return page;
}

QWidget* DictationSetupFlow::buildKey() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  m_keycap = new DictationKeycap(m_model.state().key, page);
  layout->addWidget(m_keycap, 0, Qt::AlignHCenter);
  DictationSetupModel* model = &m_model;
  auto* change = capsuleButton(QStringLiteral("Change"), [model] { model->togglePicker(); }, page);
  change->setObjectName(QStringLiteral("changeKey"));
  layout->addWidget(change, 0, Qt::AlignHCenter);
  m_reach = text(QString(), 12, QFont::Normal, 0.55, page);
  m_reach->setObjectName(QStringLiteral("keyReach"));
  layout->addWidget(m_reach);
  layout->addStretch(1);
  return page;
}

QWidget* DictationSetupFlow::buildPicker() {
  auto* page = new QWidget(this);
  m_pickerRows = new QVBoxLayout(page);
  m_pickerRows->setContentsMargins(0, 2, 0, 2);
  m_pickerRows->setSpacing(2);
  return page;
}

QWidget* DictationSetupFlow::buildTry() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  auto* statusRow = new QWidget(page);
  statusRow->setFixedHeight(24);
  auto* statusLayout = new QHBoxLayout(statusRow);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  statusLayout->setSpacing(8);
  m_status = text(QString(), 11, QFont::Normal, 0.55, statusRow);
  m_status->setObjectName(QStringLiteral("setupStatus"));
  m_status->setWordWrap(false);
  statusLayout->addWidget(m_status, 1);
  DictationSetupModel* model = &m_model;
  m_statusButton = capsuleButton(QStringLiteral("Try again"), [model] {
    if (model->state().enableFailure)
      model->openAccessibilitySettings();
    else
      model->prepareModel();
  }, statusRow);
  statusLayout->addWidget(m_statusButton);
  layout->addWidget(statusRow);
  m_field = new QTextEdit(page);
  m_field->setObjectName(QStringLiteral("tryField"));
  m_field->setAcceptRichText(false);
  m_field->setFont(Theme::systemFont(20, QFont::DemiBold));
  m_field->setPlaceholderText(QStringLiteral("Say 'Send the notes after the call.'"));
  m_field->setFrameShape(QFrame::NoFrame);
  // Centred lines for everything it will hold, pasted text included.
  QTextOption centred = m_field->document()->defaultTextOption();
  centred.setAlignment(Qt::AlignHCenter);
  m_field->document()->setDefaultTextOption(centred);
  m_field->setMinimumHeight(26);
  m_field->setMaximumHeight(78);
  m_field->viewport()->setAutoFillBackground(false);
  connect(m_field, &QTextEdit::textChanged, this, &DictationSetupFlow::refreshFooter);
  layout->addWidget(m_field);
  layout->addStretch(1);
  return page;
}

void DictationSetupFlow::refresh() {
  const DictationSetupState& state = m_model.state();
  const DictationSetupStep step = m_model.step();
  m_title->setText(dictationSetupTitle(step, state));
  m_subtitle->setText(dictationSetupSubtitle(step, state, whisperModelIsComplete(QLatin1String(kWhisperLarge))));
  m_permissions->setRows(permissionRows());
  m_keycap->setKey(state.key);
  m_keycap->setPressed(state.keyDown);
  m_reach->setText(dictationSetupReachLine(state));
  m_reach->setPalette([&] {
    QPalette palette = m_reach->palette();
    palette.setColor(QPalette::WindowText, Theme::primaryLabel(this, state.keyReaches ? 0.85 : 0.55));
    return palette;
  }());
  if (m_pickerKey != state.key) {
    m_pickerKey = state.key;
    while (QLayoutItem* item = m_pickerRows->takeAt(0)) {
      if (QWidget* old = item->widget()) old->deleteLater();
      delete item;
    }
    DictationSetupModel* model = &m_model;
    for (const DictationKey& preset : DictationKey::presets()) {
      const bool selected = preset == state.key;
      CapsuleButtonStyle style;
      style.fill = selected ? Theme::ink07() : DynamicColor{Qt::transparent, Qt::transparent};
      style.stroke = std::nullopt;
      style.fillsWidth = true;
      style.scale = 1.0;
      auto* row = new StyledButton(style, m_pickerPage);
      ButtonLabel label;
      label.text = preset.label + (selected ? QStringLiteral("  ✓") : QString());
      label.font = Theme::systemFont(12, QFont::Medium);
      row->setLabel(label);
      row->setToolTip(preset.helpText());
      row->setAccessibleName(preset.label);
      connect(row, &QAbstractButton::clicked, this, [model, preset] { model->chooseKey(preset); });
      m_pickerRows->addWidget(row);
    }
    m_pickerRows->addStretch(1);
  }
  const DictationSetupStatus status = dictationSetupStatus(state);
  m_status->setText(status.text);
  m_statusButton->setVisible(status.button.has_value());
  if (status.button) {
    ButtonLabel label = m_statusButton->label();
    label.text = *status.button;
    m_statusButton->setLabel(label);
    m_statusButton->setAccessibleName(*status.button);
  }
  QWidget* page = m_tryPage;
  if (state.pickerOpen)
    page = m_pickerPage;
  else if (step == DictationSetupStep::permissions)
    page = m_permissionsPage;
  else if (step == DictationSetupStep::key)
    page = m_keyPage;
  if (m_pages->currentWidget() != page) {
    m_pages->setCurrentWidget(page);
    // The next dictation lands in the field: give it the focus.
    if (page == m_tryPage) QTimer::singleShot(200, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });
  }
  refreshFooter();
}

void DictationSetupFlow::refreshFooter() {
  const DictationSetupFooter footer = dictationSetupFooter(m_model.step(), m_model.state(), m_field->toPlainText());
  if (m_shownFooter == footer) return;
  m_shownFooter = footer;
  QLayout* layout = m_footerSlot->layout();
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      old->hide();
      old->deleteLater();
    }
    delete item;
  }
  DictationSetupModel* model = &m_model;
  const DictationSetupStep step = m_model.step();
  QList<QWidget*> buttons;
  if (footer.back)
    buttons << new LibrarySecondaryButton(QStringLiteral("Back"), true, [model] {
      QMetaObject::invokeMethod(model, [model] {
        if (model->state().pickerOpen)
          model->togglePicker();
        else
          model->back();
      }, Qt::QueuedConnection);
    });
  if (footer.middle)
    buttons << new LibrarySecondaryButton(*footer.middle, true, [model] {
      QMetaObject::invokeMethod(model, [model] { model->continueWithout(); }, Qt::QueuedConnection);
    });
  if (footer.primary) {
    const bool retry = step == DictationSetupStep::dictate && m_model.state().modelFailed;
    auto* primary = new LibraryPrimaryButton(*footer.primary, footer.primaryEnabled, [model, retry] {
      QMetaObject::invokeMethod(model, [model, retry] {
        if (retry)
          model->prepareModel();
        else
          model->advance();
      }, Qt::QueuedConnection);
    });
    primary->setDisabledOpacity(0.4);
    buttons << primary;
  }
  layout->addWidget(new LibraryButtonPair(buttons, m_footerSlot));
}

}  // namespace brevio
