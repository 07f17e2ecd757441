#include "settings/devices/PairingCard.h"

#include "settings/SettingsWidgets.h"
#include "ui/LibraryButtons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

namespace brevio {

namespace {

const QColor kBackdrop(225, 228, 233);
const QColor kConnectedDot(52, 199, 89);
const QColor kWaitingDot(0, 0, 0, 89);

// Without a colour the label draws in its foreground role of the card's palette.
QLabel* plainLabel(const QString& text, int pixels, QFont::Weight weight, std::optional<QColor> color = std::nullopt) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  label->setFont(font);
  if (!color) return label;
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, *color);
  label->setPalette(palette);
  return label;
}

// The words three to a row, well apart, so they read like the phone shows them.
QString fingerprintRows(const QStringList& words) {
  QStringList rows;
  for (qsizetype start = 0; start < words.size(); start += 3) rows.append(words.mid(start, 3).join(QStringLiteral("  ")));
  return rows.join(QLatin1Char('\n'));
}

// A rounded white box holding `content`, padded as given.
QWidget* whiteBox(QWidget* content, int radius, QMargins padding) {
  struct Box : QWidget {
    int radius;
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      QPainterPath path;
      path.addRoundedRect(QRectF(rect()), radius, radius);
      painter.fillPath(path, Qt::white);
    }
  };
  auto* box = new Box;
  box->radius = radius;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(padding);
  layout->addWidget(content, 0, Qt::AlignCenter);
  return box;
}

// The pairing code in its white frame, `side` pixels square.
QWidget* qrBox(const QImage& image, int side) {
  auto* code = new QLabel;
  code->setObjectName(QStringLiteral("pairingQr"));
  // Sharp modules: scaled without smoothing.
  code->setPixmap(QPixmap::fromImage(image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
  code->setFixedSize(side, side);
  return whiteBox(code, 8, QMargins(10, 10, 10, 10));
}

// The stage of the waiting and request states: the light grey backdrop,
// always drawn light, whatever the appearance.
class StageBackdrop : public QWidget {
 public:
  explicit StageBackdrop(bool connected) : m_connected(connected) { setFixedHeight(320); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 10, 10);
    if (!m_connected) {
      painter.fillPath(clip, kBackdrop);
      return;
    }
    // No clip ships with the app: a calm still stands in for it.
    QLinearGradient ground(rect().topLeft(), rect().bottomRight());
    ground.setColorAt(0, QColor(214, 236, 221));
    ground.setColorAt(1, QColor(196, 216, 240));
    painter.fillPath(clip, ground);
    const QRectF phone(width() / 2.0 - 58, 48, 116, 224);
    QPainterPath body;
    body.addRoundedRect(phone, 22, 22);
    painter.fillPath(body, QColor(32, 34, 38));
    QPainterPath screen;
    screen.addRoundedRect(phone.adjusted(6, 6, -6, -6), 17, 17);
    painter.fillPath(screen, Qt::white);
    painter.setPen(QPen(kConnectedDot, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF centre = phone.center();
    painter.drawPolyline(QPolygonF{centre + QPointF(-18, 0), centre + QPointF(-4, 14), centre + QPointF(20, -14)});
  }

 private:
  bool m_connected;
};

}  // namespace

StageChip::StageChip(const QString& text, const QColor& dot, QWidget* parent) : QWidget(parent), m_text(text), m_dot(dot) {
  setObjectName(QStringLiteral("stageChip"));
  QFont chipFont = font();
  chipFont.setPixelSize(11);
  setFont(chipFont);
  setFixedSize(sizeHint());
  setAccessibleName(text);
}

QSize StageChip::sizeHint() const { return {11 + 7 + 7 + fontMetrics().horizontalAdvance(m_text) + 11, 26}; }

void StageChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath capsule;
  capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  painter.fillPath(capsule, QColor(0, 0, 0, 20));
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_dot);
  painter.drawEllipse(QRectF(11, (height() - 7) / 2.0, 7, 7));
  painter.setPen(QColor(0, 0, 0, 140));
  painter.drawText(QRect(11 + 7 + 7, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

PairingCard::PairingCard(DevicesSettingsModel* model, QString appStoreLabel, std::function<void()> onCancel,
                         std::function<void()> onDone, std::function<void()> openStorePage, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_appStoreLabel(std::move(appStoreLabel)),
      m_onCancel(std::move(onCancel)),
      m_onDone(std::move(onDone)),
      m_openStorePage(std::move(openStorePage)) {
  setObjectName(QStringLiteral("pairingCard"));
  setFixedWidth(500);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 22);
  layout->setSpacing(10);
  m_stageHolder = new QWidget;
  auto* stageLayout = new QVBoxLayout(m_stageHolder);
  stageLayout->setContentsMargins(0, 0, 0, 6);
  layout->addWidget(m_stageHolder);
  // The card is drawn in its appearance's colours whatever the window under
  // it was painted for, and its texts and buttons with it.
  followCardPalette(this);
  m_title = plainLabel(QString(), 20, QFont::DemiBold);
  m_title->setObjectName(QStringLiteral("pairingTitle"));
  // A sentence to read, in the secondary grey that keeps 4.5:1 on the card.
  m_message = settingsText(QString(), 13, true);
  m_message->setObjectName(QStringLiteral("pairingMessage"));
  layout->addWidget(m_title);
  layout->addWidget(m_message);
  m_buttons = new QHBoxLayout;
  m_buttons->setSpacing(8);
  m_buttons->addStretch();
  layout->addSpacing(8);
  layout->addLayout(m_buttons);
  if (m_model) connect(m_model, &DevicesSettingsModel::changed, this, [this] { QTimer::singleShot(0, this, [this] { rebuild(); }); });
  rebuild();
}

PairingCard::State PairingCard::state() const {
  if (!m_model) return State::waiting;
  if (m_model->pairedName()) return State::connected;
  if (m_model->pairingRequest()) return State::request;
  return State::waiting;
}

QString PairingCard::title() const {
  switch (state()) {
    case State::connected: return QStringLiteral("iPhone connected");
    case State::request: return QStringLiteral("Is this your iPhone?");
    case State::waiting: break;
  }
  return QStringLiteral("Point your iPhone at this code");
}

QString PairingCard::message() const {
  switch (state()) {
    case State::connected:
      return QStringLiteral("«") + *m_model->pairedName() +
             QStringLiteral("» is connected. It syncs from now on, with nothing else to set up.");
    case State::request:
      return QStringLiteral("«") + m_model->pairingRequest()->name +
             QStringLiteral("» asked to connect over Wi-Fi. Connect it only if it shows these six words.");
    case State::waiting: break;
  }
  if (m_model && !m_model->qrImage() && m_model->failure()) return *m_model->failure();
  return QStringLiteral("Open Tavlin on your iPhone and hold it up to this code. On the same Wi-Fi it can also ask to "
                        "connect, and you confirm it here.");
}

void PairingCard::run(QCoro::Task<void> task) { QCoro::connect(std::move(task), this, [] {}); }

QWidget* PairingCard::buildStage() {
  const State current = state();
  auto* stage = new StageBackdrop(current == State::connected);
  auto* layout = new QVBoxLayout(stage);
  if (current == State::connected) {
    layout->setContentsMargins(14, 14, 14, 14);
    layout->addWidget(new StageChip(QStringLiteral("Connected"), kConnectedDot), 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch();
    return stage;
  }
  layout->addStretch();
  if (current == State::request) {
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(12);
    auto* shows = plainLabel(m_model->pairingRequest()->name + QStringLiteral(" shows"), 12, QFont::Normal,
                             QColor(0, 0, 0, 140));
    shows->setAlignment(Qt::AlignCenter);
    const QStringList fingerprint = m_model->pairingRequest()->fingerprint;
    auto* words = plainLabel(fingerprintRows(fingerprint), 22, QFont::Medium, QColor(0, 0, 0, 217));
    words->setWordWrap(false);
    words->setObjectName(QStringLiteral("pairingWords"));
    QFont mono = words->font();
    mono.setFamily(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::Monospace);
    words->setFont(mono);
    words->setAlignment(Qt::AlignCenter);
    // The person may copy the words to compare them elsewhere.
    words->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    words->setCursor(Qt::IBeamCursor);
    words->setMinimumSize(words->sizeHint());
    columnLayout->addWidget(shows);
    columnLayout->addWidget(words);
    // Anyone on the network can ask; the phone that is reading the code must
    // still find it until the user has answered, so the words make room.
    const bool codeToo = bool(m_model->qrImage());
    const int padding = codeToo ? 14 : 22;
    layout->addWidget(whiteBox(column, 14, QMargins(26, padding, 26, padding)), 0, Qt::AlignCenter);
    if (codeToo) {
      layout->addSpacing(10);
      layout->addWidget(qrBox(*m_model->qrImage(), 150), 0, Qt::AlignCenter);
    }
  } else if (m_model && m_model->qrImage()) {
    layout->addWidget(qrBox(*m_model->qrImage(), 188), 0, Qt::AlignCenter);
    layout->addSpacing(14);
    layout->addWidget(new StageChip(QStringLiteral("Waiting for your iPhone"), kWaitingDot), 0, Qt::AlignCenter);
  } else if (!m_model || !m_model->failure()) {
    layout->addWidget(new StageChip(QStringLiteral("Preparing…"), kWaitingDot), 0, Qt::AlignCenter);
  }
  layout->addStretch();
  return stage;
}

void PairingCard::rebuild() {
  const State current = state();
  const QString key = QString::number(int(current)) + message() +
                      (m_model && m_model->qrImage() ? QString::number(m_model->qrImage()->cacheKey()) : QString());
  if (key == m_builtKey) return;
  m_builtKey = key;
  m_title->setText(title());
  m_message->setText(message());
  while (QLayoutItem* item = m_stageHolder->layout()->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  m_stageHolder->layout()->addWidget(buildStage());
  while (m_buttons->count() > 1) {
    QLayoutItem* item = m_buttons->takeAt(1);
    delete item->widget();
    delete item;
  }
  const auto add = [this](QWidget* button, const char* name) {
    button->setObjectName(QLatin1String(name));
    m_buttons->addWidget(button);
  };
  switch (current) {
    case State::connected: {
      auto* done = new LibraryPrimaryButton(QStringLiteral("Done"), true, [this] { if (m_onDone) m_onDone(); });
      add(done, "pairingDone");
      // Nothing is left to decide: the keyboard can close the card.
      done->setFocusPolicy(Qt::StrongFocus);
      QTimer::singleShot(0, done, [done] { done->setFocus(); });
      break;
    }
    case State::request:
      add(new LibrarySecondaryButton(QStringLiteral("Not now"), true,
                                     [this] { if (m_model) run(m_model->declinePairingRequest()); }),
          "pairingNotNow");
      add(new LibraryPrimaryButton(QStringLiteral("Connect"), true,
                                   [this] { if (m_model) run(m_model->acceptPairingRequest()); }),
          "pairingConnect");
      break;
    case State::waiting:
      add(new LibrarySecondaryButton(QStringLiteral("Cancel"), true, [this] { if (m_onCancel) m_onCancel(); }),
          "pairingCancel");
      if (!m_appStoreLabel.isEmpty())
        add(new LibrarySecondaryButton(m_appStoreLabel, true, [this] { if (m_openStorePage) m_openStorePage(); }),
            "pairingStore");
      break;
  }
}

void PairingCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
  painter.fillPath(path, palette().color(QPalette::Window));
  painter.setPen(QColor(0, 0, 0, 30));
  painter.drawPath(path);
}

}  // namespace brevio
