#pragma once

// The folder that holds a note's attached files is computed with the note
// files themselves, so the library and the meeting pipeline agree on it.
#include "meeting/NoteFile.h"
