#include "library/editor/NotePreviewPanel.h"

#include "library/editor/LinkConfirmation.h"
#include "library/editor/NoteLinks.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QScreen>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileIconProvider>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace brevio {
namespace {

constexpr QSize kPictureBox(640, 440);
// Enough of a text file to read its start; the rest stays on disk.
constexpr qint64 kTextPreviewBytes = 64 * 1024;

QPointer<NotePreviewPanel>& sharedPanel() {
  static QPointer<NotePreviewPanel> panel;
  return panel;
}

}  // namespace

NotePreviewPanel* NotePreviewPanel::shared() {
  if (!sharedPanel()) sharedPanel() = new NotePreviewPanel();
  return sharedPanel();
}

NotePreviewPanel* NotePreviewPanel::existing() { return sharedPanel(); }

NotePreviewPanel::NotePreviewPanel(QWidget* parent) : QWidget(parent, Qt::Window) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(QStringLiteral("Preview"));
  setAccessibleName(QStringLiteral("File preview"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(10);
  m_name = new QLabel(this);
  m_name->setFont(Theme::systemFont(13, QFont::DemiBold));
  m_name->setTextFormat(Qt::PlainText);
  layout->addWidget(m_name);
  m_picture = new QLabel(this);
  m_picture->setAlignment(Qt::AlignCenter);
  m_picture->setMinimumSize(200, 120);
  layout->addWidget(m_picture, 1);
  m_text = new QPlainTextEdit(this);
  m_text->setReadOnly(true);
  m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_text->setMinimumSize(520, 360);
  layout->addWidget(m_text, 1);
  m_details = new QLabel(this);
  m_details->setTextFormat(Qt::PlainText);
  m_details->setFont(Theme::systemFont(12));
  layout->addWidget(m_details);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  m_open = new QPushButton(QStringLiteral("Open\u2026"), this);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setDefault(true);
  buttons->addWidget(m_open);
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  connect(m_open, &QPushButton::clicked, this, &NotePreviewPanel::openShownFile);
}

void NotePreviewPanel::showPreview(const QString& path) {
  m_file = path;
  const QFileInfo info(path);
  m_name->setText(info.fileName());
  setWindowTitle(info.fileName());
  const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
  m_details->setText(type.comment() + QStringLiteral(" \u00b7 ") + QLocale().formattedDataSize(info.size()));
  m_picture->hide();
  m_text->hide();
  if (type.name().startsWith(QStringLiteral("image/")) && QImageReader(path).canRead()) showPicture(path);
  else if (type.inherits(QStringLiteral("text/plain"))) showText(path);
  else showSummary(path);
  adjustSize();
  if (!isVisible()) {
    // Over the window the click came from, else in the middle of its screen.
    const QWidget* from = QApplication::activeWindow();
    const QRect around = from && from != this ? from->frameGeometry()
                         : QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                            : QRect();
    if (around.isValid()) move(around.center() - rect().center());
  }
  show();
  raise();
  activateWindow();
}

void NotePreviewPanel::showPicture(const QString& path) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  // Decoded at the size shown, not the size of the photo.
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > kPictureBox.width() || size.height() > kPictureBox.height()))
    reader.setScaledSize(size.scaled(kPictureBox, Qt::KeepAspectRatio));
  const QImage image = reader.read();
  if (image.isNull()) return showSummary(path);
  m_picture->setPixmap(QPixmap::fromImage(image));
  m_picture->show();
}

void NotePreviewPanel::showText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return showSummary(path);
  m_text->setPlainText(QString::fromUtf8(file.read(kTextPreviewBytes)));
  m_text->show();
}

void NotePreviewPanel::showSummary(const QString& path) {
  const QIcon icon = QFileIconProvider().icon(QFileInfo(path));
  const QIcon shown = icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_FileIcon) : icon;
  m_picture->setPixmap(shown.pixmap(96, 96));
  m_picture->show();
}

void NotePreviewPanel::openShownFile() {
  if (m_file.isEmpty()) return;
  const QUrl url = QUrl::fromLocalFile(m_file);
  auto* confirm = new LinkConfirmation(url, defaultApplicationName(url), this);
  confirm->setAttribute(Qt::WA_DeleteOnClose);
  connect(confirm, &QDialog::accepted, confirm, [url] { QDesktopServices::openUrl(url); });
  confirm->open();
}

void NotePreviewPanel::closeEvent(QCloseEvent* event) {
  m_file.clear();
  QWidget::closeEvent(event);
}

void NotePreviewPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) return void(close());
  QWidget::keyPressEvent(event);
}

}  // namespace brevio
