#include "onboarding/announce/AnnounceModal.h"

#include "onboarding/announce/LoopingVideo.h"
#include "onboarding/announce/WhatsNewArt.h"
#include "platform/core/Clock.h"
#include "ui/ConfettiBurst.h"
#include "ui/Glass.h"
#include "ui/Theme.h"

#include <QFile>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace brevio {

namespace {

constexpr double kDrop = 28;
constexpr double kStageInset = 12;
constexpr double kStageRadius = 6;
constexpr int kCardPadding = 24;
constexpr int kExitMs = 160;

QColor libraryBackground(Appearance appearance) {
  return appearance == Appearance::dark ? QColor::fromRgbF(0.055f, 0.055f, 0.065f)
                                        : QColor::fromRgbF(0.965f, 0.965f, 0.97f);
}

QColor themeWash(Appearance appearance) {
  return QColor::fromRgbF(1, 1, 1, appearance == Appearance::dark ? 0.11f : 0.03f);
}

}  // namespace

// ---- Stages --------------------------------------------------------------------

AnnounceStage::AnnounceStage(QWidget* parent) : QWidget(parent) {}

void AnnounceStage::setClip(double radius, bool topOnly) {
  m_radius = radius;
  m_topOnly = topOnly;
  update();
}

QPainterPath AnnounceStage::clipPath() const {
  QPainterPath path;
  const QRectF r = rect();
  if (!m_topOnly) {
    path.addRoundedRect(r, m_radius, m_radius);
    return path;
  }
  path.addRoundedRect(r.adjusted(0, 0, 0, m_radius), m_radius, m_radius);
  QPainterPath box;
  box.addRect(r);
  return path.intersected(box);
}

AnnounceImage::AnnounceImage(const QImage& image, QWidget* parent) : AnnounceStage(parent), m_image(image) {
  setObjectName(QStringLiteral("announceImage"));
}

void AnnounceImage::paintEvent(QPaintEvent*) {
  if (m_image.isNull()) return;
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  painter.setClipPath(clipPath());
  drawFilling(painter, m_image, rect());
}

QImage announceStill(const QString& name) {
  const QString path = QStringLiteral(":/announce/%1.jpg").arg(name);
  if (QFile::exists(path)) return QImage(path);
  return whatsNewPicture(name);
}

AnnounceStage* makeAnnounceFilm(const QString& name, const std::optional<QImage>& frame, bool once,
                                bool reduceMotion, QWidget* parent) {
  if (frame) return new AnnounceImage(*frame, parent);
  if (const std::optional<DrawnFilm> film = drawnFilm(name); film && !reduceMotion)
    return new LoopingVideo(*film, once, parent);
  return new AnnounceImage(announceStill(name + QStringLiteral("-still")), parent);
}

// ---- Floating card -------------------------------------------------------------

FloatingModalCard::FloatingModalCard(QWidget* parent) : QWidget(parent), m_column(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("floatingModalCard"));
  m_column->setContentsMargins(0, 0, 0, 0);
  m_column->setSpacing(0);
}

void FloatingModalCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Appearance appearance = Theme::appearanceOf(this);
  const QRectF r = rect();
  QPainterPath shape;
  shape.addRoundedRect(r, cornerRadius, cornerRadius);
  painter.fillPath(shape, libraryBackground(appearance));
  Glass::paintBackground(painter, r, cornerRadius, appearance, false);
  painter.save();
  painter.setClipPath(shape);
  const QRectF washBand(r.left(), r.bottom() - 170, r.width(), 170);
  QLinearGradient wash(washBand.topLeft(), washBand.bottomLeft());
  wash.setColorAt(0, Qt::transparent);
  wash.setColorAt(1, themeWash(appearance));
  painter.fillRect(washBand, wash);
  painter.restore();
  // The rim covers the first point just outside the card's edge.
  painter.setPen(QPen(Theme::primaryLabel(this, 0.18), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

// ---- Card ----------------------------------------------------------------------

AnnounceCard::AnnounceCard(bool large, const QString& title, const std::optional<QString>& message,
                           const StageFactory& stage, const ButtonsFactory& buttons, QWidget* parent)
    : QWidget(parent), m_large(large), m_card(new FloatingModalCard(this)) {
  setObjectName(QStringLiteral("announceCard"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, large ? 0 : kCardPadding, 0, large ? 0 : kCardPadding);
  outer->addWidget(m_card);
  QVBoxLayout* column = m_card->column();
  m_stage = stage(large ? std::nullopt : std::optional<int>(tallStage), m_card);
  if (m_stage) {
    if (auto* clipped = qobject_cast<AnnounceStage*>(m_stage))
      clipped->setClip(large ? FloatingModalCard::cornerRadius : kStageRadius, large);
    if (large) {
      column->addWidget(m_stage, 1);
    } else {
      auto* inset = new QVBoxLayout();
      inset->setContentsMargins(int(kStageInset), int(kStageInset), int(kStageInset), 0);
      inset->addWidget(m_stage);
      m_stage->setFixedHeight(tallStage);
      column->addLayout(inset);
    }
  }
  auto* text = new QVBoxLayout();
  text->setContentsMargins(24, 24, 24, 24);
  text->setSpacing(12);
  m_title = new QLabel(title, m_card);
  m_title->setObjectName(QStringLiteral("announceTitle"));
  m_title->setFont(Theme::system24Bold());
  m_title->setAlignment(Qt::AlignHCenter);
  m_title->setWordWrap(true);
  text->addWidget(m_title);
  if (message) {
    m_message = new QLabel(*message, m_card);
    m_message->setObjectName(QStringLiteral("announceMessage"));
    m_message->setFont(Theme::system13());
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    text->addWidget(m_message);
  }
  text->addSpacing(10);
  if (QWidget* row = buttons(m_card)) text->addWidget(row);
  column->addLayout(text);
  if (large) {
    setFixedSize(760, 540);
  } else {
    setFixedWidth(compactWidth);
  }
  applyAppearance();
}

void AnnounceCard::applyAppearance() {
  QPalette palette = m_title->palette();
  palette.setColor(QPalette::WindowText, Theme::primaryLabel(this));
  m_title->setPalette(palette);
  if (m_message) {
    QPalette secondary = palette;
    secondary.setColor(QPalette::WindowText, Theme::secondaryLabel(this));
    m_message->setPalette(secondary);
  }
}

void AnnounceCard::showEvent(QShowEvent* event) {
  // The colours follow the window the card ends up in.
  applyAppearance();
  QWidget::showEvent(event);
}

void AnnounceCard::setMessage(const QString& message) {
  if (m_message) m_message->setText(message);
}

int AnnounceCard::stageHeight() const { return m_stage ? m_stage->height() : 0; }

void AnnounceCard::fitTo(QSize room) {
  if (m_large || !m_stage) return;
  m_stage->setFixedHeight(tallStage);
  if (naturalHeight() > room.height()) m_stage->setFixedHeight(shortStage);
  resize(compactWidth, naturalHeight());
}

// Wrapped text is measured at the card's own width.
int AnnounceCard::naturalHeight() const {
  return hasHeightForWidth() ? heightForWidth(compactWidth) : sizeHint().height();
}

// ---- Modal ---------------------------------------------------------------------

AnnounceModal::AnnounceModal(std::function<bool()> celebrate, std::function<void(AnnounceExit)> registerExit,
                             QWidget* card, QWidget* parent)
    : QWidget(parent),
      m_celebrate(std::move(celebrate)),
      m_registerExit(std::move(registerExit)),
      m_card(card),
      m_ticker(this, [this] { return stepAnimation(); }) {
  setObjectName(QStringLiteral("announceModal"));
  m_card->setParent(this);
  m_card->hide();
}

AnnounceModal::~AnnounceModal() {
  if (m_appeared && m_registerExit) m_registerExit(nullptr);
}

void AnnounceModal::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!m_appeared) appear();
}

void AnnounceModal::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Off screen the exit is no longer offered; a modal taken away without it
  // simply disappears.
  if (m_appeared && m_registerExit) m_registerExit(nullptr);
}

void AnnounceModal::appear() {
  m_appeared = true;
  placeCard();
  refreshCardSnapshot();
  m_dim.animateTo(1, Curve::easeOut(0.2));
  m_rest.animateTo(1, Curve::spring(0.4, 0.85));
  m_fade.animateTo(1, Curve::easeOut(0.15));
  m_presented = true;
  m_ticker.kick();
  if (m_celebrate && m_celebrate()) {
    m_confettiOn = Clock::shared().schedule(Milliseconds(170), [this] { showConfetti(true); });
    m_confettiOff = Clock::shared().schedule(Milliseconds(1770), [this] { showConfetti(false); });
  }
  if (m_registerExit) {
    QPointer<AnnounceModal> self(this);
    m_registerExit([self](std::function<void()> completion) {
      if (self) self->exit(std::move(completion));
    });
  }
}

void AnnounceModal::exit(std::function<void()> completion) {
  if (m_closing) return;
  m_closing = true;
  m_presented = false;
  showConfetti(false);
  refreshCardSnapshot();
  m_card->hide();
  m_dim.animateTo(0, Curve::easeIn(0.16));
  m_rest.animateTo(0, Curve::easeIn(0.16));
  m_fade.animateTo(0, Curve::easeIn(0.16));
  m_ticker.kick();
  m_exitDone = Clock::shared().schedule(Milliseconds(kExitMs), [completion = std::move(completion)] {
    if (completion) completion();
  });
}

void AnnounceModal::showConfetti(bool on) {
  if (on && !m_confetti && !m_closing) {
    m_confetti = new ConfettiBurst(confettiCount, confettiSeed, this);
    m_confetti->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_confetti->setGeometry(rect());
    m_confetti->show();
    m_confetti->stackUnder(m_card);
  } else if (!on && m_confetti) {
    m_confetti->hide();
    m_confetti->deleteLater();
    m_confetti = nullptr;
  }
}

bool AnnounceModal::stepAnimation() {
  const bool moving = m_dim.isAnimating() || m_rest.isAnimating() || m_fade.isAnimating();
  // At rest the live card takes over from its picture.
  if (!moving && !m_closing && m_appeared && !m_card->isVisible()) m_card->show();
  return moving;
}

double AnnounceModal::cardOpacity() const { return m_fade.value(); }

double AnnounceModal::cardScale() const {
  const double rest = m_rest.value();
  return m_closing ? 0.97 + 0.03 * rest : 0.96 + 0.04 * rest;
}

double AnnounceModal::cardDrop() const { return m_closing ? 0 : kDrop * (1 - m_rest.value()); }

void AnnounceModal::refreshCardSnapshot() {
  const bool wasVisible = m_card->isVisible();
  if (!wasVisible) m_card->show();
  m_snapshot = m_card->grab();
  if (!wasVisible) m_card->hide();
}

void AnnounceModal::placeCard() {
  if (auto* announce = qobject_cast<AnnounceCard*>(m_card))
    announce->fitTo(size());
  else
    m_card->adjustSize();
  const QSize cardSize = m_card->size();
  m_card->move((width() - cardSize.width()) / 2, (height() - cardSize.height()) / 2);
  if (m_confetti) m_confetti->setGeometry(rect());
}

void AnnounceModal::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeCard();
}

void AnnounceModal::mousePressEvent(QMouseEvent* event) { event->accept(); }

void AnnounceModal::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.35 * m_dim.value()));
  if (!m_appeared) return;
  const QRectF cardRect(m_card->geometry());
  const auto* floating = m_card->findChild<FloatingModalCard*>();
  const QRectF floatingRect = floating ? QRectF(floating->geometry()).translated(cardRect.topLeft()) : cardRect;
  const double scale = cardScale();
  const double opacity = cardOpacity();
  painter.save();
  painter.translate(cardRect.center() + QPointF(0, cardDrop()));
  painter.scale(scale, scale);
  painter.translate(-cardRect.center());
  painter.setOpacity(opacity);
  paintCardShadow(painter, floatingRect, FloatingModalCard::cornerRadius);
  if (!m_card->isVisible()) painter.drawPixmap(cardRect.topLeft(), m_snapshot);
  painter.restore();
}

}  // namespace brevio
