#include "app/SettingsFileNotice.h"

#include "platform/core/UnreadableSettings.h"
#include "platform/core/UserDefaults.h"
#include "ui/ButtonStyles.h"
#include "ui/Theme.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace brevio {

QString unreadableSettingsMessage(const QString& keptFile) {
  return QStringLiteral(
             "Tavlin couldn't read its settings file, so it started with default settings. The file was kept as "
             "\u201c%1\u201d. Fix it (or copy your settings from it), then quit Tavlin and move it back to "
             "defaults.json.")
      .arg(keptFile);
}

QString unreadableEditMessage(const QString& keptFile) {
  return QStringLiteral(
             "The settings file was changed while Tavlin was running and can't be read, so Tavlin kept the "
             "settings it had. The changed file was kept as \u201c%1\u201d. Fix it (or copy your changes from it), "
             "then move it back to defaults.json.")
      .arg(keptFile);
}

QString settingsNotSavedMessage(const QString& why) {
  return QStringLiteral(
             "Tavlin can't save its settings, because %1, and Tavlin never writes over such a file. Changes you make "
             "last only until Tavlin quits. To keep them, put a settings file (or a link to one) in its place.")
      .arg(why);
}

SettingsFileNoticeWindow::SettingsFileNoticeWindow(const QString& title, const QString& text, QWidget* parent)
    : QWidget(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("settingsFileNotice"));
  setWindowTitle(title);
  setAccessibleName(title);
  setAttribute(Qt::WA_DeleteOnClose);
  constexpr int kWidth = 420;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(22, 20, 22, 18);
  column->setSpacing(10);
  m_title = new QLabel(title, this);
  m_title->setTextFormat(Qt::PlainText);
  m_title->setFont(Theme::systemFont(15, QFont::DemiBold));
  column->addWidget(m_title);
  m_text = new QLabel(text, this);
  m_text->setTextFormat(Qt::PlainText);
  m_text->setWordWrap(true);
  m_text->setFont(Theme::system13());
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  m_text->setFixedWidth(kWidth - 44);
  column->addWidget(m_text);
  column->addSpacing(6);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  PrimaryCTAButtonStyle style;
  style.height = 30;
  style.hPadding = 20;
  m_ok = new StyledButton(style, this);
  // The loud capsule is drawn in ink; its label in the window's backdrop.
  m_ok->setLabel({.text = QStringLiteral("OK"), .font = Theme::systemFont(13, QFont::DemiBold), .color = Theme::backdrop()});
  m_ok->setAccessibleName(QStringLiteral("OK"));
  connect(m_ok, &QAbstractButton::clicked, this, &QWidget::close);
  buttons->addWidget(m_ok);
  column->addLayout(buttons);
  setFixedWidth(kWidth);
  applyAppearance();
}

QString SettingsFileNoticeWindow::title() const { return m_title->text(); }

QString SettingsFileNoticeWindow::text() const { return m_text->text(); }

void SettingsFileNoticeWindow::applyAppearance() {
  const Appearance appearance = Theme::appearanceOf(this);
  setPalette(Theme::cardPalette(palette(), appearance));
  QPalette secondary = m_text->palette();
  secondary.setColor(QPalette::WindowText, Theme::ink(0.8).resolve(appearance));
  m_text->setPalette(secondary);
}

void SettingsFileNoticeWindow::keyPressEvent(QKeyEvent* event) {
  // Return takes the one button, Escape closes as in any dialog.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SettingsFileNoticeWindow::paintEvent(QPaintEvent*) {
  // The appearance may have changed since (the app's setting, the desktop's):
  // the labels take its colours with the next frame.
  if (palette().color(QPalette::Window) != Theme::surface().resolve(this)) applyAppearance();
  QPainter painter(this);
  painter.fillRect(rect(), Theme::surface().resolve(this));
  // A hairline keeps it apart from a window of the same surface behind it.
  painter.setPen(Theme::ink18().resolve(this));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

namespace {

SettingsFileNoticeWindow* showNotice(const QString& title, const QString& text) {
  auto* notice = new SettingsFileNoticeWindow(title, text);
  // Where a dialog of the app shows: the middle of the screen.
  notice->adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    notice->move(screen->availableGeometry().center() - notice->rect().center());
  notice->show();
  notice->raise();
  return notice;
}

}  // namespace

SettingsFileNoticeWindow* tellAboutUnreadableSettings(UserDefaults& defaults) {
  const QString key = QString::fromLatin1(kUnreadableSettingsFileKey);
  const std::optional<QString> kept = defaults.string(key);
  if (!defaults.hasStoredValue(key)) return nullptr;
  defaults.remove(key);
  if (!kept || kept->isEmpty()) return nullptr;
  return showNotice(QStringLiteral("Settings could not be read"), unreadableSettingsMessage(*kept));
}

void tellAboutSettingsFileTroubles(UserDefaults& defaults, QObject* context) {
  // Either may be said on a worker's thread; the window opens on the context's.
  QObject::connect(&defaults, &UserDefaults::unreadableEditKeptAside, context, [](const QString& kept) {
    showNotice(QStringLiteral("Settings could not be read"), unreadableEditMessage(kept));
  });
  QObject::connect(&defaults, &UserDefaults::savingRefused, context, [](const QString& why) {
    showNotice(QStringLiteral("Settings can't be saved"), settingsNotSavedMessage(why));
  });
}

}  // namespace brevio
