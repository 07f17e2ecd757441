#pragma once

#include <QImage>
#include <QRect>
#include <QString>

namespace brevio::e2e {

// What `area` of the X display `display` shows now, without the pointer;
// a null image when the display cannot be reached or read. Taken in the
// test's own process: a program started for each picture costs a busy
// machine more than the picture does.
QImage grabScreen(const QString& display, const QRect& area);

// A capture made ready for the text recognizer, which is trained on print
// and reads 9-point screen text far better enlarged: grey, `factor` times as
// large by cubic interpolation, and with `contrast` > 1 its greys pulled
// apart around the middle (small grey labels on a grey surface).
QImage enlargedForReading(const QImage& capture, int factor, double contrast = 1.0);

}  // namespace brevio::e2e
