#include "dictation/setup/DictationSetupFlow.h"

#include "dictation/settings/DictationKeycap.h"
#include "dictation/settings/DictationSettings.h"
#include "dictation/setup/SetupProgressBar.h"
#include "speech/parakeet/ParakeetModel.h"
#include "speech/whisper/WhisperLargeDownload.h"
#include "speech/whisper/WhisperModelFiles.h"
#include "ui/ButtonStyles.h"
#include "ui/LibraryButtons.h"
#include "ui/PermissionRows.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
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

constexpr int kStageWidth = 440;
constexpr int kStageHeight = 260;
constexpr int kCardBarWidth = 320;
constexpr int kCardFieldHeight = 26;
constexpr int kStageFieldHeight = 52;
constexpr int kLargestFieldHeight = 78;
constexpr int kFieldReadyDelayMs = 800;
constexpr int kFocusDelayMs = 200;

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

// A vertical stack without margins.
QVBoxLayout* stack(QWidget* widget, int spacing) {
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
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

QString dictationSetupSubtitle(DictationSetupStep step, const DictationSetupState& state,
                               DictationBackgroundDownloads downloads) {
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
      // A wrong guess on the stand-in would read as the app not hearing the user.
      if (state.modelReady && downloads.onStandIn)
        return QStringLiteral("Hold the key and speak. Release to see your words. Whisper's model has not downloaded "
                              "yet, so a small built-in English model guesses them and often gets them wrong.");
      if (state.modelReady && downloads.parakeet)
        return QStringLiteral("Hold the key and speak. Release to see your words. Tavlin is downloading Parakeet, "
                              "about 2.5 GB, in the background. Whisper is used until it's ready.");
      if (state.modelReady && downloads.largeWhisper)
        return QStringLiteral("Hold the key and speak. Release to see your words. Tavlin is downloading a second "
                              "speech model in the background for more languages.");
      if (state.modelReady) return QStringLiteral("Hold the key and speak. Release to see your words.");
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

DictationSetupFooter dictationSetupFooter(DictationSetupStep step, DictationSetupFrame frame,
                                          const DictationSetupState& state, const QString& dictated) {
  DictationSetupFooter footer;
  footer.back = frame == DictationSetupFrame::card;
  if (step == DictationSetupStep::dictate && state.modelFailed) {
    footer.middle = QStringLiteral("Continue");
    footer.primary = QStringLiteral("Retry");
    return footer;
  }
  // The card's picker floats over the step: only "Back" (closing it) stays.
  if (frame == DictationSetupFrame::card && state.pickerOpen) return footer;
  const bool last = step == DictationSetupStep::tryIt || step == DictationSetupStep::dictate;
  footer.primary = last ? QStringLiteral("Done") : QStringLiteral("Continue");
  if (step == DictationSetupStep::tryIt) footer.primaryEnabled = state.modelReady;
  // Onboarding's last beat never holds the user on a download.
  if (step == DictationSetupStep::dictate)
    footer.primaryEnabled = frame == DictationSetupFrame::stage || !dictated.isEmpty() || state.modelReady;
  return footer;
}

int dictationTryFieldHeight(DictationSetupFrame frame, double textHeight) {
  const int smallest = frame == DictationSetupFrame::stage ? kStageFieldHeight : kCardFieldHeight;
  return std::clamp(int(std::ceil(textHeight)), smallest, kLargestFieldHeight);
}

DictationSetupFlow::DictationSetupFlow(DictationSetupModel& model, DictationSetupFrame frame, QWidget* parent)
    : QWidget(parent), m_model(model), m_frame(frame) {
  setObjectName(QStringLiteral("dictationSetupFlow"));
  const bool stage = frame == DictationSetupFrame::stage;
  m_column = new QVBoxLayout(this);
  const int margin = stage ? 0 : 24;
  m_column->setContentsMargins(margin, margin, margin, margin);
  m_column->setSpacing(0);
  m_title = text(QString(), 20, QFont::DemiBold, 1.0, this);
  m_title->setAlignment(Qt::AlignCenter);
  m_subtitle = text(QString(), 13, QFont::Normal, 0.55, this);
  m_subtitle->setAlignment(Qt::AlignCenter);
  m_column->addWidget(m_title);
  m_column->addSpacing(8);
  m_column->addWidget(m_subtitle);
  m_column->addSpacing(14);
  m_pages = new QStackedWidget(this);
  buildField();
  m_permissionsPage = buildPermissions();
  m_keyPage = buildKey();
  m_pickerPage = buildPicker();
  m_tryPage = buildTry();
  m_dictatePage = buildDictate();
  for (QWidget* page : {m_permissionsPage, m_keyPage, m_pickerPage, m_tryPage, m_dictatePage}) m_pages->addWidget(page);
  m_column->addWidget(m_pages, stage ? 0 : 1);
  m_column->addSpacing(14);
  m_footerSlot = new QWidget(this);
  stack(m_footerSlot, 0);
  m_column->addWidget(m_footerSlot);
  if (stage) {
    setFixedWidth(kStageWidth);
    // Wrapped lines are measured at the width they get, so a subtitle that
    // wraps takes its room instead of squeezing the key above the field.
    for (QLabel* label : {m_title, m_subtitle, m_reach, m_pickerNote}) label->setFixedWidth(kStageWidth);
  }
  connect(&m_model, &DictationSetupModel::changed, this, &DictationSetupFlow::refresh);
  connect(&WhisperLargeDownload::shared(), &WhisperLargeDownload::statusChanged, this, &DictationSetupFlow::refresh);
  connect(&ParakeetModel::shared(), &ParakeetModel::stateChanged, this, &DictationSetupFlow::refresh);
  refresh();
}
bool DictationSetupFlow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // On the stage the host gives the flow the height it asks for; a field
  // that grew or a subtitle that wrapped changes that, so the host is told.
  if (event->type() == QEvent::LayoutRequest && m_frame == DictationSetupFrame::stage) refreshFrame();
  return handled;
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

// The keycap with its "Change" button under it.
QWidget* DictationSetupFlow::keyColumn(QWidget* page, DictationKeycap*& keycap, int spacing) {
  auto* holder = new QWidget(page);
  auto* layout = stack(holder, spacing);
  keycap = new DictationKeycap(m_model.state().key, holder);
  layout->addWidget(keycap, 0, Qt::AlignHCenter);
  DictationSetupModel* model = &m_model;
  auto* change = capsuleButton(QStringLiteral("Change"), [model] { model->togglePicker(); }, holder);
  change->setObjectName(QStringLiteral("changeKey"));
  layout->addWidget(change, 0, Qt::AlignHCenter);
  return holder;
}

QWidget* DictationSetupFlow::buildKey() {
  auto* page = new QWidget(this);
  auto* layout = stack(page, 12);
  layout->addWidget(keyColumn(page, m_keycap, 12));
  m_reach = text(QString(), 12, QFont::Normal, 0.55, page);
  m_reach->setObjectName(QStringLiteral("keyReach"));
  m_reach->setAlignment(m_frame == DictationSetupFrame::stage ? Qt::AlignHCenter : Qt::AlignLeading);
  layout->addWidget(m_reach);
  layout->addStretch(1);
  return page;
}

QWidget* DictationSetupFlow::buildPicker() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 2, 0, 2);
  layout->setSpacing(0);
  m_pickerNote = text(QString(), 11, QFont::Normal, 0.55, page);
  m_pickerNote->setObjectName(QStringLiteral("pickerNote"));
  m_pickerNote->setAlignment(m_frame == DictationSetupFrame::stage ? Qt::AlignHCenter : Qt::AlignLeading);
  m_pickerNote->setContentsMargins(0, 0, 0, 8);
  layout->addWidget(m_pickerNote);
  m_pickerRows = new QVBoxLayout();
  m_pickerRows->setSpacing(2);
  layout->addLayout(m_pickerRows, 1);
  return page;
}

QWidget* DictationSetupFlow::buildTry() {
  auto* page = new QWidget(this);
  auto* layout = stack(page, 10);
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
  m_tryFieldHolder = new QWidget(page);
  stack(m_tryFieldHolder, 0);
  layout->addWidget(m_tryFieldHolder);
  layout->addStretch(1);
  return page;
}

// The keycap over the try area: the model's progress until the field shows.
QWidget* DictationSetupFlow::buildDictate() {
  auto* page = new QWidget(this);
  auto* layout = stack(page, 30);
  layout->addWidget(keyColumn(page, m_dictateKeycap, 10));
  m_tryArea = new QStackedWidget(page);
  m_progressArea = new QWidget(m_tryArea);
  m_progressArea->setFixedHeight(kStageFieldHeight);
  auto* progress = stack(m_progressArea, 10);
  const int barWidth = m_frame == DictationSetupFrame::stage ? kStageWidth : kCardBarWidth;
  m_progressBar = new SetupProgressBar(barWidth, m_progressArea);
  progress->addWidget(m_progressBar, 0, Qt::AlignHCenter);
  m_percent = text(QString(), 11, QFont::Normal, 0.55, m_progressArea);
  m_percent->setObjectName(QStringLiteral("setupPercent"));
  m_percent->setAlignment(Qt::AlignHCenter);
  progress->addWidget(m_percent);
  progress->addStretch(1);
  m_dictateFieldHolder = new QWidget(m_tryArea);
  stack(m_dictateFieldHolder, 0);
  m_tryArea->addWidget(m_progressArea);
  m_tryArea->addWidget(m_dictateFieldHolder);
  layout->addWidget(m_tryArea);
  layout->addStretch(1);
  return page;
}

void DictationSetupFlow::buildField() {
  m_field = new QTextEdit(this);
  m_field->setObjectName(QStringLiteral("tryField"));
  m_field->setAcceptRichText(false);
  m_field->setFont(Theme::systemFont(20, QFont::DemiBold));
  m_field->setPlaceholderText(QStringLiteral("Say 'Send the notes after the call.'"));
  m_field->setFrameShape(QFrame::NoFrame);
  m_field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Centred lines for everything it will hold, pasted text included.
  QTextOption centred = m_field->document()->defaultTextOption();
  centred.setAlignment(Qt::AlignHCenter);
  m_field->document()->setDefaultTextOption(centred);
  m_field->viewport()->setAutoFillBackground(false);
  m_field->setAutoFillBackground(false);
  m_field->hide();  // until a page takes it
  QPalette palette = m_field->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Text, Theme::primaryLabel(this));
  palette.setColor(QPalette::PlaceholderText, Theme::primaryLabel(this, 0.55));
  m_field->setPalette(palette);
  connect(m_field, &QTextEdit::textChanged, this, &DictationSetupFlow::refreshFooter);
  // The empty field's caret stands in the middle of its line, where the
  // placeholder's words run: it shows only once there is text to follow.
  const auto caretOnlyWithText = [this] { m_field->setCursorWidth(m_field->document()->isEmpty() ? 0 : 1); };
  caretOnlyWithText();
  connect(m_field, &QTextEdit::textChanged, this, caretOnlyWithText);
  // Grows a turn later, line by line, up to three lines.
  connect(m_field, &QTextEdit::textChanged, this, [this] {
    QMetaObject::invokeMethod(this, &DictationSetupFlow::fitField, Qt::QueuedConnection);
  });
}

void DictationSetupFlow::fitField() {
  QTextDocument* document = m_field->document();
  if (m_field->viewport()->width() > 0) document->setTextWidth(m_field->viewport()->width());
  const int frame = 2 * m_field->frameWidth();
  m_field->setFixedHeight(dictationTryFieldHeight(m_frame, document->size().height() + frame));
}

void DictationSetupFlow::placeFieldOn(QWidget* holder) {
  QWidget* current = m_field->parentWidget();
  if (current == holder) return;
  if (current && current->layout()) current->layout()->removeWidget(m_field);
  holder->layout()->addWidget(m_field);
  m_field->show();
}

QWidget* DictationSetupFlow::pageFor(DictationSetupStep step) const {
  if (m_model.state().pickerOpen) return m_pickerPage;
  switch (step) {
    case DictationSetupStep::permissions: return m_permissionsPage;
    case DictationSetupStep::key: return m_keyPage;
    case DictationSetupStep::tryIt: return m_tryPage;
    case DictationSetupStep::dictate: return m_dictatePage;
  }
  return m_tryPage;
}

void DictationSetupFlow::refresh() {
  const DictationSetupState& state = m_model.state();
  const DictationSetupStep step = m_model.step();
  m_title->setText(dictationSetupTitle(step, state));
  DictationBackgroundDownloads downloads;
  downloads.largeWhisper = WhisperLargeDownload::shared().status().kind == WhisperLargeDownload::Kind::downloading;
  downloads.parakeet = dictationMayUseParakeet() && ParakeetModel::shared().isInstalling();
  const QString base = QLatin1String(kWhisperBase);
  downloads.onStandIn = whisperModelIsStandIn(base) && whisperModelIsComplete(base) &&
                        !whisperModelIsComplete(QLatin1String(kWhisperLarge));
  m_subtitle->setText(dictationSetupSubtitle(step, state, downloads));
  m_permissions->setRows(permissionRows());
  for (DictationKeycap* keycap : {m_keycap, m_dictateKeycap}) {
    keycap->setKey(state.key);
    keycap->setPressed(state.keyDown);
  }
  m_reach->setText(dictationSetupReachLine(state));
  m_reach->setPalette([&] {
    QPalette palette = m_reach->palette();
    palette.setColor(QPalette::WindowText, Theme::primaryLabel(this, state.keyReaches ? 0.85 : 0.55));
    return palette;
  }());
  // Only the key step's picker on the stage says why it opened; elsewhere the
  // subtitle does.
  const bool noted = m_frame == DictationSetupFrame::stage && step == DictationSetupStep::key && state.keyUnreachable;
  m_pickerNote->setText(QStringLiteral("This keyboard may not have ") + dictationKeyShortName(state.key) +
                        QStringLiteral(", so pick one it does have."));
  m_pickerNote->setVisible(noted);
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
  QWidget* page = pageFor(step);
  if (m_pages->currentWidget() != page) {
    m_pages->setCurrentWidget(page);
    // Only the shown page counts for the flow's height.
    for (int index = 0; index < m_pages->count(); ++index)
      m_pages->widget(index)->setSizePolicy(QSizePolicy::Preferred, m_pages->widget(index) == page
                                                                         ? QSizePolicy::Preferred
                                                                         : QSizePolicy::Ignored);
    if (page == m_tryPage) {
      placeFieldOn(m_tryFieldHolder);
      showField();
    }
    if (page == m_dictatePage) {
      // A model that is ready already shows the field at once.
      m_fieldReady = state.modelReady;
      if (m_fieldReady) showField();
    }
  }
  refreshDictate();
  refreshFrame();
  refreshFooter();
}

void DictationSetupFlow::refreshDictate() {
  const DictationSetupState& state = m_model.state();
  m_progressBar->setVisible(!state.modelFailed);
  m_progressBar->setSweeping(!state.modelReady && state.modelPreparing);
  m_progressBar->setFraction(state.modelProgress);
  const bool percent = !state.modelFailed && !m_progressBar->isSweeping() && state.modelProgress;
  m_percent->setText(percent ? wholePercent(std::clamp(*state.modelProgress, 0.0, 1.0)) : QString());
  // The finished progress stays a moment before the field takes its place.
  if (state.modelReady && !m_fieldReady && !m_fieldReadyPending && m_pages->currentWidget() == m_dictatePage) {
    m_fieldReadyPending = true;
    QPointer<DictationSetupFlow> self(this);
    QTimer::singleShot(kFieldReadyDelayMs, this, [self] {
      if (!self) return;
      self->m_fieldReadyPending = false;
      self->m_fieldReady = true;
      if (self->m_pages->currentWidget() == self->m_dictatePage) self->showField();
    });
  }
  m_tryArea->setCurrentWidget(m_fieldReady ? m_dictateFieldHolder : m_progressArea);
}

// The field in the shown page, focused shortly after so the next dictation
// lands in it.
void DictationSetupFlow::showField() {
  if (m_pages->currentWidget() == m_dictatePage) {
    placeFieldOn(m_dictateFieldHolder);
    m_tryArea->setCurrentWidget(m_dictateFieldHolder);
  }
  fitField();
  QTimer::singleShot(kFocusDelayMs, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });
}

// The stage keeps a fixed box except where the content decides its height:
// the dictation step and the open picker.
void DictationSetupFlow::refreshFrame() {
  if (m_frame != DictationSetupFrame::stage) return;
  const DictationSetupStep step = m_model.step();
  const bool dictate = step == DictationSetupStep::dictate;
  const bool freeHeight = dictate || m_model.state().pickerOpen;
  // The two gaps around the step area: 30 on the dictation step, else at
  // least 14 and as much as the fixed box leaves.
  for (int index : {3, 5}) {
    QLayoutItem* item = m_column->itemAt(index);
    if (QSpacerItem* gap = item ? item->spacerItem() : nullptr)
      gap->changeSize(0, dictate ? 30 : 14, QSizePolicy::Minimum, dictate ? QSizePolicy::Fixed : QSizePolicy::Expanding);
  }
  // A free height is the content's own, wrapped lines counted at the
  // stage's width.
  const int content = std::max(m_column->sizeHint().height(), m_column->totalHeightForWidth(kStageWidth));
  setFixedHeight(freeHeight ? content : kStageHeight);
}

namespace {

// Footer buttons act a turn later: what they do may rebuild the footer
// under the press.
std::function<void()> later(DictationSetupModel* model, std::function<void(DictationSetupModel&)> act) {
  return [model, act = std::move(act)] {
    QMetaObject::invokeMethod(model, [model, act] { act(*model); }, Qt::QueuedConnection);
  };
}

}  // namespace

void DictationSetupFlow::refreshFooter() {
  const DictationSetupFooter footer =
      dictationSetupFooter(m_model.step(), m_frame, m_model.state(), m_field->toPlainText());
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
    buttons << new LibrarySecondaryButton(QStringLiteral("Back"), true, later(model, [](DictationSetupModel& setup) {
      if (setup.state().pickerOpen)
        setup.togglePicker();
      else
        setup.back();
    }));
  if (footer.middle)
    buttons << new LibrarySecondaryButton(*footer.middle, true,
                                          later(model, [](DictationSetupModel& setup) { setup.continueWithout(); }));
  if (footer.primary) {
    const bool retry = step == DictationSetupStep::dictate && m_model.state().modelFailed;
    auto* primary = new LibraryPrimaryButton(*footer.primary, footer.primaryEnabled,
                                             later(model, [retry](DictationSetupModel& setup) {
                                               if (retry)
                                                 setup.prepareModel();
                                               else
                                                 setup.advance();
                                             }));
    primary->setDisabledOpacity(0.4);
    buttons << primary;
  }
  layout->addWidget(new LibraryButtonPair(buttons, m_footerSlot));
}

}  // namespace brevio
