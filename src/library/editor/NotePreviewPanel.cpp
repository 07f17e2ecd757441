#include "library/editor/NotePreviewPanel.h"

#include "library/editor/AttachmentBytes.h"
#include "library/editor/LinkConfirmation.h"
#include "library/editor/NoteLinks.h"
#include "platform/core/RootedFolder.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QBuffer>
#include <QScreen>
#include <QCloseEvent>
#include <QDesktopServices>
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

#include <limits>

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

void NotePreviewPanel::showPreview(const QString& path, const QString& vaultRoot) {
  m_file = path;
  const QString name = QFileInfo(path).fileName();
  m_name->setText(name);
  setWindowTitle(name);
  // Read once, through the notes folder's room and within a bound; what it
  // is, is told from those bytes, never by opening the path again (a FIFO
  // put in the file's place would hold the window for good).
  const RootedFolder room(vaultRoot);
  const std::optional<QString> relative = room.relativePathOf(path);
  const RootedEntry entry = relative ? room.entry(*relative) : RootedEntry();
  const std::optional<QByteArray> head = attachmentBytes(path, vaultRoot, std::numeric_limits<qint64>::max(), kTextPreviewBytes);
  const QMimeDatabase types;
  const QMimeType type = head ? types.mimeTypeForFileNameAndData(name, *head)
                              : types.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  m_details->setText(type.comment() + QStringLiteral(" \u00b7 ") + QLocale().formattedDataSize(entry.size));
  m_picture->hide();
  m_text->hide();
  const std::optional<QByteArray> picture =
      head && type.name().startsWith(QStringLiteral("image/")) ? attachmentBytes(path, vaultRoot, kMostPictureBytes)
                                                               : std::nullopt;
  if (picture) showPicture(*picture, type);
  else if (head && type.inherits(QStringLiteral("text/plain"))) showText(*head);
  else showSummary(type);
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

void NotePreviewPanel::showPicture(QByteArray bytes, const QMimeType& type) {
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return showSummary(type);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // Decoded at the size shown, not the size of the photo.
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > kPictureBox.width() || size.height() > kPictureBox.height()))
    reader.setScaledSize(size.scaled(kPictureBox, Qt::KeepAspectRatio));
  const QImage image = reader.read();
  if (image.isNull()) return showSummary(type);
  m_picture->setPixmap(QPixmap::fromImage(image));
  m_picture->show();
}

void NotePreviewPanel::showText(const QByteArray& head) {
  m_text->setPlainText(QString::fromUtf8(head));
  m_text->show();
}

void NotePreviewPanel::showSummary(const QMimeType& type) {
  // The type's icon from the theme: the file itself is not looked at again.
  const QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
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
