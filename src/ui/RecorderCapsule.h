#pragma once

#include <QColor>
#include <QString>

#include <Qt>

class QPainter;
class QWidget;

namespace brevio {

class HoverButtonEffect;

// The capsule a key recorder draws: a faint fill and outline that firm up
// while it listens for a key, and the key's name (or the prompt) inside.
struct RecorderCapsuleLook {
  bool recording = false;
  QString text;
  QColor textColor;
  Qt::TextElideMode elide = Qt::ElideRight;
};

void paintRecorderCapsule(QPainter& painter, const QWidget& widget, HoverButtonEffect& hover,
                          const RecorderCapsuleLook& look);

}  // namespace brevio
