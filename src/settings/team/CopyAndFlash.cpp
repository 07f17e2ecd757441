#include "settings/team/CopyAndFlash.h"

#include "platform/core/Clock.h"
#include "ui/SecretClipboard.h"

#include <QObject>

#include <memory>

namespace brevio {

namespace {

// Keeps one scheduled lowering of the flag alive as long as its owner.
class FlashReset : public QObject {
 public:
  using QObject::QObject;
  std::unique_ptr<ClockTimer> timer;
};

}  // namespace

void copyAndFlash(const QString& text, QObject* owner, std::function<void(bool)> setCopied) {
  if (text.isEmpty()) return;
  putSecretOnClipboard(text);
  setCopied(true);
  auto* reset = new FlashReset(owner);
  reset->timer = Clock::shared().schedule(kCopiedFlash, [reset, setCopied] {
    setCopied(false);
    reset->deleteLater();
  });
}

}  // namespace brevio
