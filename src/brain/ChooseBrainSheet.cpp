#include "brain/ChooseBrainSheet.h"

#include "brain/BrainKeyField.h"
#include "brain/KeyStore.h"
#include "brain/KeychainStore.h"
#include "brain/LocalModel.h"
#include "brain/OllamaSetupView.h"
#include "platform/core/Analytics.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "ui/ButtonStyles.h"
#include "ui/Glass.h"
#include "ui/SegmentToggle.h"
#include "ui/SheetEscape.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace brevio {

namespace {

constexpr char kLastOwnBrainKey[] = "lastOwnBrain";
constexpr char kKeyPromise[] =
    "Your key, your account, your bill. It stays in this computer's keyring and is only ever sent to the provider.";
const QList<BrainKind> kOwnKeyKinds = {BrainKind::Kimi, BrainKind::Glm, BrainKind::Anthropic, BrainKind::OpenAI,
                                       BrainKind::Xai};

QLabel* text(const QString& value, double points, bool secondary, QWidget* parent, bool semibold = false) {
  auto* label = new QLabel(value, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(Theme::systemFont(points, semibold ? QFont::DemiBold : QFont::Normal));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, secondary ? Theme::secondaryLabel(label) : Theme::primaryLabel(label));
  label->setPalette(palette);
  return label;
}

std::optional<BrainKind> storedOwnKeyKind() {
  const std::optional<BrainKind> last =
      brainKindFromRawValue(UserDefaults::standard().string(QLatin1String(kLastOwnBrainKey)).value_or(QString()));
  if (last && kOwnKeyKinds.contains(*last)) return last;
  return std::nullopt;
}

class SheetCard : public QWidget {
 public:
  explicit SheetCard(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintSheetCard(painter, *this);
  }
};

}  // namespace

void adoptBrainChoice(BrainKind kind) {
  UserDefaults::standard().set(QLatin1String(kLastOwnBrainKey), brainKindRawValue(kind));
  if (!selectBrainKind(kind)) return;
  Analytics::track(QStringLiteral("provider_changed"), brainKindRawValue(kind));
  NotificationCenter::shared().post(QLatin1String(kBrainChangedNotification));
}

ChooseBrainSheet::ChooseBrainSheet(std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      m_onClose(std::move(onClose)),
      m_path(storedOwnKeyKind() ? Path::ownKey : Path::local),
      m_ownKind(storedOwnKeyKind().value_or(BrainKind::Kimi)) {
  setObjectName(QStringLiteral("chooseBrainSheet"));
  setFocusPolicy(Qt::StrongFocus);
  m_card = new SheetCard(this);
  m_card->installEventFilter(this);
  auto* column = new QVBoxLayout(m_card);
  column->setContentsMargins(26, 26, 26, 26);
  column->setSpacing(0);
  column->addWidget(text(QStringLiteral("How should Tavlin write your notes?"), 20, false, m_card, true));
  column->addSpacing(8);
  column->addWidget(text(QStringLiteral("Transcription already runs on this computer. This is only about the model "
                                        "that turns a transcript into a note. You can change it any time in Settings."),
                         13, true, m_card));
  column->addSpacing(18);
  m_pathToggle = new SegmentToggle({QStringLiteral("Fully local"), QStringLiteral("Your own key")}, int(m_path), m_card);
  connect(m_pathToggle, &SegmentToggle::selectionChanged, this,
          [this](int index) { setPath(index == 1 ? Path::ownKey : Path::local); });
  column->addWidget(m_pathToggle);
  column->addSpacing(16);

  m_ownKeyBox = new QWidget(m_card);
  auto* ownColumn = new QVBoxLayout(m_ownKeyBox);
  ownColumn->setContentsMargins(0, 0, 0, 0);
  ownColumn->setSpacing(10);
  m_kindToggle = new SegmentToggle({QStringLiteral("Kimi"), QStringLiteral("GLM"), QStringLiteral("Anthropic"),
                                    QStringLiteral("OpenAI"), QStringLiteral("xAI")},
                                   int(std::max<qsizetype>(0, kOwnKeyKinds.indexOf(m_ownKind))), m_ownKeyBox);
  connect(m_kindToggle, &SegmentToggle::selectionChanged, this, [this](int index) {
    if (index >= 0 && index < kOwnKeyKinds.size()) selectOwnKind(kOwnKeyKinds[index]);
  });
  ownColumn->addWidget(m_kindToggle);
  m_keyField = new BrainKeyField(m_ownKind, QString(), [this] { saveAndCheckKey(); }, true, false, m_ownKeyBox);
  ownColumn->addWidget(m_keyField);
  m_status = new BrainProbeStatus(m_ownKeyBox);
  ownColumn->addWidget(m_status);
  m_keyNote = text(QString::fromLatin1(kKeyPromise), 11, true, m_ownKeyBox);
  m_keyNote->setObjectName(QStringLiteral("brainSetupKeyNote"));
  ownColumn->addWidget(m_keyNote);
  column->addWidget(m_ownKeyBox);

  m_localBox = new QWidget(m_card);
  auto* localColumn = new QVBoxLayout(m_localBox);
  localColumn->setContentsMargins(0, 0, 0, 0);
  localColumn->setSpacing(10);
  localColumn->addWidget(text(QStringLiteral("With Ollama, nothing leaves this computer. Other local servers, like LM "
                                             "Studio or llama.cpp, live under Settings → Copilot → Custom."),
                              11, true, m_localBox));
  column->addWidget(m_localBox);
  column->addSpacing(22);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  auto* later = new QPushButton(QStringLiteral("Later"), m_card);
  later->setFlat(true);
  later->setCursor(Qt::PointingHandCursor);
  later->setFont(Theme::system12());
  connect(later, &QPushButton::clicked, this, &ChooseBrainSheet::dismissSheet);
  buttons->addWidget(later);
  buttons->addStretch(1);
  PlateButtonStyle plate;
  plate.fill = Theme::ink07();
  plate.stroke = Theme::ink12();
  plate.height = 38;
  plate.hPadding = 18;
  plate.flatten = true;
  auto* done = new StyledButton(plate, m_card);
  QFont doneFont = Theme::system12();
  doneFont.setWeight(QFont::Medium);
  done->setLabel(ButtonLabel{QStringLiteral("Done"), doneFont, std::nullopt, {}, {}});
  done->setText(QStringLiteral("Done"));
  done->setObjectName(QStringLiteral("brainSetupDone"));
  connect(done, &QAbstractButton::clicked, this, &ChooseBrainSheet::finish);
  buttons->addWidget(done);
  column->addLayout(buttons);
  showLocalModel();
  refreshPath();
  setFocus();
  learnKeyringState(m_ownKind, m_probeGeneration);
}

ChooseBrainSheet::~ChooseBrainSheet() { *m_alive = false; }

QString ChooseBrainSheet::ownField() const { return m_keyField->value(); }

QString ChooseBrainSheet::keyNoteText() const { return m_keyNote->text(); }

void ChooseBrainSheet::setPath(Path path) {
  m_path = path;
  refreshPath();
}

void ChooseBrainSheet::refreshPath() {
  m_pathToggle->setSelection(int(m_path));
  m_ownKeyBox->setVisible(m_path == Path::ownKey);
  m_localBox->setVisible(m_path == Path::local);
  m_card->adjustSize();
  placeCard();
}

// The local model chosen before is a setting: the view shows it at once,
// whether or not a keyring answers.
void ChooseBrainSheet::showLocalModel() {
  m_localModel = storedLocalModel().value_or(QString());
  m_ollama = new OllamaSetupView(m_localModel, [this](const QString& name) { commitLocalModel(name); }, m_localBox);
  connect(m_ollama, &OllamaSetupView::modelChanged, this, [this](const QString& model) { m_localModel = model; });
  connect(m_ollama, &OllamaSetupView::contentChanged, this, &ChooseBrainSheet::fitCardToLocalModel,
          Qt::QueuedConnection);
  qobject_cast<QVBoxLayout*>(m_localBox->layout())->insertWidget(0, m_ollama);
}

// The promise that the key stays in the keyring holds only where one can
// keep it: otherwise the note says why not and what to do, as Settings does.
void ChooseBrainSheet::showKeyringState(const std::optional<KeychainReadFailure>& failure) {
  m_keyringFailure = isKeyringFailure(failure) ? std::optional<SecretStatus>(failure->cause) : std::nullopt;
  m_keyNote->setText(m_keyringFailure ? keyringFailureMessage(*m_keyringFailure) : QString::fromLatin1(kKeyPromise));
  QPalette palette = m_keyNote->palette();
  palette.setColor(QPalette::WindowText, m_keyringFailure ? Theme::systemOrange() : Theme::secondaryLabel(m_keyNote));
  m_keyNote->setPalette(palette);
}

// Learns whether a keyring can keep keys before anything is typed; the field
// stays empty, whatever is stored.
QCoro::Task<void> ChooseBrainSheet::learnKeyringState(BrainKind kind, int generation) {
  const std::shared_ptr<bool> alive = m_alive;
  QCoro::Task<KeychainReadResult> reading = readAPIKeyWhenAnswered(brainKeyAccount(kind));
  const KeychainReadResult stored = co_await reading;
  if (!*alive || generation != m_probeGeneration) co_return;
  showKeyringState(stored.failure);
}

void ChooseBrainSheet::selectOwnKind(BrainKind kind) {
  if (kind == m_ownKind) return;
  m_ownKind = kind;
  m_kindToggle->setSelection(int(kOwnKeyKinds.indexOf(kind)));
  m_keyField->lineEdit()->setPlaceholderText(brainKeyPlaceholder(kind));
  m_keyField->setValue(QString());
  m_savedKey.clear();
  ++m_probeGeneration;
  setProbe(BrainProbeState::idle());
  readOwnKey(kind, m_probeGeneration);
}

// The kind's stored key fills the field once the keyring answered; until
// then the field waits, empty and disabled.
QCoro::Task<void> ChooseBrainSheet::readOwnKey(BrainKind kind, int generation) {
  const std::shared_ptr<bool> alive = m_alive;
  const QString account = brainKeyAccount(kind);
  QCoro::Task<KeychainReadResult> reading = readAPIKeyWhenAnswered(account);
  if (!reading.isReady()) {
    m_readingKey = true;
    m_keyField->setEnabled(false);
    setProbe({BrainProbeState::Kind::Info, QString::fromUtf8(kReadingKeyringMessage)});
  }
  const KeychainReadResult stored = co_await reading;
  if (!*alive || generation != m_probeGeneration) co_return;
  m_readingKey = false;
  m_keyField->setEnabled(true);
  m_keyField->setValue(stored.value.value_or(QString()));
  // A keyring that cannot be read is said once, in the note under the field.
  showKeyringState(stored.failure);
  setProbe(BrainProbeState::idle());
}

void ChooseBrainSheet::saveAndCheckKey() {
  if (m_readingKey) return;
  const QString key = m_keyField->value().trimmed();
  if (key.isEmpty()) return;
  saveKey(m_ownKind, key, ++m_probeGeneration);
}

// "Done" with a key typed and not saved yet saves and checks it first: the
// sheet closes once the key works, and otherwise stays to say why. A second
// "Done" closes it.
void ChooseBrainSheet::finish() {
  const QString key = m_keyField->value().trimmed();
  const bool unsaved = m_path == Path::ownKey && !m_readingKey && !key.isEmpty() && key != m_savedKey;
  if (!unsaved) {
    dismissSheet();
    return;
  }
  m_closeWhenKeyWorks = true;
  if (key == m_savingKey) return;
  saveAndCheckKey();
}

QCoro::Task<void> ChooseBrainSheet::saveKey(BrainKind kind, QString key, int generation) {
  const std::shared_ptr<bool> alive = m_alive;
  const QString account = brainKeyAccount(kind);
  m_savingKey = key;
  // A locked keyring is waited for while this save is the sheet's latest.
  const auto stillWanted = [this, alive, generation] { return *alive && generation == m_probeGeneration; };
  const auto waiting = [this, stillWanted] {
    if (stillWanted()) setProbe({BrainProbeState::Kind::Info, QString::fromUtf8(kWaitingForKeyringMessage)});
  };
  QCoro::Task<SecretStatus> storing = storeAPIKeyOnceOpen(key, account, waiting, stillWanted);
  const SecretStatus stored = co_await storing;
  // A stored key is put in use even when the sheet closed meanwhile.
  if (stored == SecretStatus::Ok) adoptBrainChoice(kind);
  if (!*alive) co_return;
  if (m_savingKey == key) m_savingKey.clear();
  if (generation != m_probeGeneration) co_return;
  // The field keeps the key: Check (or Return) saves it again.
  if (stored != SecretStatus::Ok) {
    m_closeWhenKeyWorks = false;
    showKeyringState(KeychainReadFailure::fromStatus(stored, 0));
    setProbe({BrainProbeState::Kind::Failed, keyNotSavedMessage(stored)});
    co_return;
  }
  m_savedKey = key;
  showKeyringState(std::nullopt);
  setProbe(BrainProbeState::checking());
  runCheck(kind, key, generation);
}

QCoro::Task<void> ChooseBrainSheet::runCheck(BrainKind kind, QString key, int generation) {
  const std::shared_ptr<bool> alive = m_alive;
  const BrainCheckResult result = co_await checkBrainKey(kind, key);
  if (!*alive || generation != m_probeGeneration) co_return;
  switch (result.kind) {
    case BrainCheckResult::Kind::Failed: setProbe({BrainProbeState::Kind::Failed, result.message}); break;
    case BrainCheckResult::Kind::Info: setProbe({BrainProbeState::Kind::Info, result.message}); break;
    case BrainCheckResult::Kind::Passed: setProbe({BrainProbeState::Kind::Ok, QStringLiteral("Key works.")}); break;
  }
  const bool close = m_closeWhenKeyWorks && result.kind == BrainCheckResult::Kind::Passed;
  m_closeWhenKeyWorks = false;
  if (close) dismissSheet();
}

void ChooseBrainSheet::setProbe(const BrainProbeState& probe) {
  m_probe = probe;
  m_status->setState(probe);
  // A key the keyring turned away, or one waiting for it to open, says so
  // above the note: the note would only say it again, or contradict it.
  const bool aboutTheKeyring = probe.kind == BrainProbeState::Kind::Failed ||
                               probe.text == QString::fromUtf8(kWaitingForKeyringMessage);
  m_keyNote->setVisible(!(m_keyringFailure && aboutTheKeyring));
  m_keyField->setChecking(probe.kind == BrainProbeState::Kind::Checking);
}

void ChooseBrainSheet::commitLocalModel(const QString& name) {
  QString trimmed = name;
  while (!trimmed.isEmpty() && trimmed.front().isSpace()) trimmed.remove(0, 1);
  while (!trimmed.isEmpty() && trimmed.back().isSpace()) trimmed.chop(1);
  if (trimmed.isEmpty()) return;
  storeLocalModel(trimmed);
  adoptBrainChoice(BrainKind::Local);
}

void ChooseBrainSheet::dismissSheet() {
  ++m_probeGeneration;
  m_closeWhenKeyWorks = false;
  if (m_onClose) m_onClose();
}

void ChooseBrainSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, int(0.35 * 255)));
  paintCardShadow(painter, m_card->geometry(), 18);
}

void ChooseBrainSheet::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (!m_card->geometry().contains(event->position().toPoint())) dismissSheet();
}

bool ChooseBrainSheet::event(QEvent* event) {
  if (claimEscapeShortcut(event)) return true;
  return QWidget::event(event);
}

void ChooseBrainSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    dismissSheet();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ChooseBrainSheet::resizeEvent(QResizeEvent*) { placeCard(); }

void ChooseBrainSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  placeCard();
}

// The local model's answer changes the view's height, and the layouts pass
// that up to the card only while each of them is laid out: an answer that
// came before left the card as high as "Looking for Ollama…", its lines
// cut to one and its buttons squashed. The sizes each level remembers are
// dropped, and the card measured again.
void ChooseBrainSheet::fitCardToLocalModel() {
  for (QWidget* level = m_ollama; level && level != this; level = level->parentWidget()) {
    level->updateGeometry();
    if (QLayout* layout = level->layout()) layout->invalidate();
  }
  placeCard();
  m_card->layout()->activate();
}

// The content grows after the sheet first showed (the local model's state
// arrives, the path changes): the card grows with it, or its lines were cut
// and its buttons squashed until the window was resized.
bool ChooseBrainSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_card && event->type() == QEvent::LayoutRequest) placeCard();
  return QWidget::eventFilter(watched, event);
}

void ChooseBrainSheet::placeCard() {
  const int width = std::min(kCardWidth, std::max(0, this->width() - 80));
  const int height = std::min(m_card->heightForWidth(width) > 0 ? m_card->heightForWidth(width)
                                                                : m_card->sizeHint().height(),
                              std::max(0, this->height() - 80));
  const QRect placed((this->width() - width) / 2, (this->height() - height) / 2, width, height);
  const QRect before = m_card->geometry();
  m_card->setGeometry(placed);
  // The shadow reaches past the card: Qt repaints only what the card left
  // and now covers, which kept the old shadow and cut the new one off.
  if (placed != before) update();
}

}  // namespace brevio
