#pragma once

#include <QString>
#include <QStringList>

namespace brevio {

// What is wrong on disk with a Whisper model folder in the model hub's
// layout, told apart by what a new download can mend. A file that is
// missing, cut short or not the JSON it should be is damaged: the hub's copy
// replaces it. A file that cannot be read, or a whole file the engine cannot
// use (a configuration it does not support, a tokenizer it cannot read), is
// not: a download now would bring the same bytes, so the files are kept
// (and the hub asked again at a later launch). Nor is
// a load that wanted more memory or address space than this moment had: the
// check reads the files' text and the weights' header, never the weights,
// so what the machine lacks is never taken for what the files lack.
struct WhisperModelFaults {
  QStringList damaged;     // names in the model folder that a new download replaces
  bool tokenizerDamaged = false;  // the tokenizer folder's own tokenizer.json
  QString unreadable;      // a sentence when a file cannot be read; empty otherwise
  QString damage;          // a sentence naming the damage; empty when nothing is damaged

  bool isDamaged() const { return !damaged.isEmpty() || tokenizerDamaged; }
  bool isWhole() const { return !isDamaged() && unreadable.isEmpty(); }
};

// Checks config.json, generation_config.json, tokenizer.json and
// model.safetensors in `modelFolder` (the tensors' names and shapes against
// the configuration too), and tokenizer.json in `tokenizerFolder` when given
// and present there. Its memory is bounded whatever the files' sizes.
WhisperModelFaults findWhisperModelFaults(const QString& modelFolder, const QString& tokenizerFolder = {});

// The sentence saying why a model that failed to load with `loadError`
// does not load and what happens to its files; `loadError` is the engine's own
// sentence, used when nothing on disk is wrong. Whole files that do not load
// are kept and the hub is asked again at the next launch: it may serve
// other files by then.
QString whisperLoadFailureReason(const WhisperModelFaults& faults, const QString& loadError);

}  // namespace brevio
