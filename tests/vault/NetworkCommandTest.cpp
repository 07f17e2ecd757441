// What a fetch or push says, without the progress meters it is run with to
// tell that it moves.

#include "vault/NetworkCommand.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

TEST(NetworkCommandTest, GitsProgressMetersAreLeftOutOfWhatItSays) {
  struct Case {
    const char* said;
    const char* kept;
  };
  const Case cases[] = {
      {"Receiving objects:  10% (1/10)\rReceiving objects: 100% (10/10), 2.1 MiB | 1.0 MiB/s, done.\n"
       "Resolving deltas: 100% (3/3), done.\n",
       ""},
      {"remote: Enumerating objects: 5, done.        \nremote: Counting objects:  50% (2/4)\r"
       "remote: Counting objects: 100% (4/4), done.        \nremote: Total 8 (delta 1), reused 0 (delta 0), "
       "pack-reused 0\n",
       ""},
      {"Enumerating objects: 5, done.\nDelta compression using up to 15 threads\nWriting objects: 100% (3/3), "
       "done.\nTotal 8 (delta 1), reused 0 (delta 0), pack-reused 0\n ! [rejected]        main -> main (fetch first)\n"
       "error: failed to push some refs to '/srv/notes.git'\n",
       " ! [rejected]        main -> main (fetch first)\nerror: failed to push some refs to '/srv/notes.git'\n"},
      // What a far side says of itself stays, as do git's own errors.
      {"remote: error: the notes are read-only today\nfatal: the remote end hung up unexpectedly\n",
       "remote: error: the notes are read-only today\nfatal: the remote end hung up unexpectedly\n"},
      {"error: the receiving end does not support --atomic push\n",
       "error: the receiving end does not support --atomic push\n"},
      {"Totally unrelated: a line of the far side's\n", "Totally unrelated: a line of the far side's\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(withoutProgress(QString::fromUtf8(c.said)).toStdString(), c.kept) << c.said;
  }
}

}  // namespace
}  // namespace brevio
