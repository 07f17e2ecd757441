#include "speech/speakers/SpeakerRename.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

const QString kNote = QStringLiteral(
    "---\ntitle: Sync\nspeakers: [\"Speaker 1: Bea\"]\n---\n# Sync\n\nSpeaker 2: said this before the transcript\n\n"
    "## Transcript\n[0:01] Speaker 2: Hello\n  [1:02:03]  Speaker 2 :  again  \n[0:04] You: hi\n[intro] Speaker 2: kept\n");

TEST(SpeakerRename, RenamesTranscriptLinesAndRecordsTheName) {
  EXPECT_EQ(renameSpeakerInText(kNote, " Speaker 2 ", "Ana: [PM]"),
            "---\ntitle: Sync\nspeakers: [\"Speaker 1: Bea\", \"Speaker 2: Ana PM\"]\n---\n# Sync\n\nSpeaker 2: said "
            "this before the transcript\n\n## Speakers\n- Speaker 2: Ana PM\n\n## Transcript\n[0:01] Ana PM: Hello\n"
            "[1:02:03] Ana PM: again\n[0:04] You: hi\n[intro] Speaker 2: kept\n");
}

TEST(SpeakerRename, ARenamedSpeakerKeepsItsLabel) {
  const QString once = renameSpeakerInText(kNote, "Speaker 1", "Cy");  // no line of Speaker 1: only the name moves
  EXPECT_TRUE(once.contains("speakers: [\"Speaker 1: Cy\"]"));
  const QString named = renameSpeakerInText(kNote, "Speaker 2", "Ana");
  const QString renamedAgain = renameSpeakerInText(named, "Ana", "Dee");
  EXPECT_TRUE(renamedAgain.contains("speakers: [\"Speaker 1: Bea\", \"Speaker 2: Dee\"]"));
  EXPECT_TRUE(renamedAgain.contains("[0:01] Dee: Hello"));
}

TEST(SpeakerRename, RefusedRenamesLeaveTheTextAlone) {
  for (const auto& [from, to] : std::initializer_list<std::pair<const char*, const char*>>{
           {"You", "Ana"}, {"Speaker 2", "You"}, {"Speaker 2", " : "}, {"Speaker 2", "Speaker 2"}, {"", "Ana"}}) {
    EXPECT_EQ(renameSpeakerInText(kNote, from, to), kNote) << from << " -> " << to;
  }
  const QString noTranscript = QStringLiteral("---\n---\n# T\nSpeaker 2: hi\n");
  EXPECT_EQ(renameSpeakerInText(noTranscript, "Speaker 2", "Ana"), noTranscript);
}

}  // namespace
}  // namespace brevio
