#pragma once

#include "ui/AttributedLine.h"

#include <QList>
#include <QString>

namespace brevio {

// Whether a note's front matter says it was transcribed on the built-in
// English model, so a pass on Whisper is still owed to it.
bool transcribedOnBuiltInModel(const QString& noteText);

// A note's transcript from a new pass.
struct NewTranscript {
  QList<AttributedLine> lines;
  QString plain;  // used when there are no lines
  int remoteSpeakers = 0;
  QString model;  // what transcribed it
};

// The note text with its transcript section in place of the old one (or
// added at the end when it has none), its count of remote speakers, and
// marked as transcribed by `model`.
// Everything before the section, and anything the user put after its
// folded block, stays as it is.
QString withNewTranscript(const QString& noteText, const NewTranscript& transcript);

// Rewrites the note file with the new transcript while it still carries the
// built-in model's mark; reads the file afresh. Blocks on file work; run it
// on the note-write chain. False when nothing was written.
bool applyNewTranscript(const QString& file, const NewTranscript& transcript);

}  // namespace brevio
