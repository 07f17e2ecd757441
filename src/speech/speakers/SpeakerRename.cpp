#include "speech/speakers/SpeakerRename.h"

#include "speech/speakers/SpeakerNameLists.h"

namespace brevio {

QString renameSpeakerInText(const QString& text, const QString& from, const QString& to) {
  return renamingSpeaker(text, from, to);
}

}  // namespace brevio
