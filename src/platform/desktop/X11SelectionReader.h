#pragma once

#include "platform/desktop/ClipboardSnapshot.h"

#include <chrono>

namespace brevio {

// Reads every format the owner of the clipboard (or of the primary
// selection) offers, on a connection of its own, so any thread may call it
// and the interface's thread never waits on another program. One deadline
// bounds the whole read: formats that have not answered by then, and ones
// that only name a server resource (a pixmap), are left out. Format names
// are the MIME names Qt offers them under again ("text/plain" for the
// UTF-8 text).
ClipboardSnapshot readX11Selection(ClipboardMode mode, std::chrono::milliseconds deadline);

}  // namespace brevio
