#include "ui/SecretClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace brevio {

void putSecretOnClipboard(const QString& text) {
  auto* mime = new QMimeData;
  mime->setText(text);
  mime->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
  QGuiApplication::clipboard()->setMimeData(mime);
}

}  // namespace brevio
