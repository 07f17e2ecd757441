#pragma once

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

namespace brevio {

class BrevioModel;

// The retention run of the screen frames: at launch, daily, and when the
// keep-days setting changes. Does nothing while a meeting records or its
// note is being written; otherwise expires, under the folder's exclusive
// lock and off the main thread, the sessions older than the setting keeps.
QCoro::Task<void> runScreenRetention(QPointer<BrevioModel> model, QString root);

}  // namespace brevio
