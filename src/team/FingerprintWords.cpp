#include "team/FingerprintWords.h"

#include "platform/core/Crypto.h"

namespace brevio {

const QStringList& fingerprintWordTable() {
  static const QStringList table{
    "able", "acid", "acorn", "actor", "adobe", "agent", "alarm", "album", "alley", "amber", "anchor", "angle",
    "ankle", "apple", "apron", "arena", "armor", "arrow", "aspen", "atlas", "attic", "autumn", "avenue", "badge",
    "bagel", "baker", "bamboo", "banjo", "barn", "basil", "basin", "beach", "beacon", "beard", "beaver", "berry",
    "bison", "blade", "blanket", "bloom", "board", "bonnet", "border", "bottle", "branch", "brass", "bread", "breeze",
    "brick", "bridge", "brook", "brush", "bucket", "buffalo", "bugle", "bundle", "butter", "button", "cabin",
    "cactus", "camel", "candle", "canoe", "canvas", "canyon", "carpet", "carrot", "castle", "cedar", "chalk",
    "cherry", "chess", "cider", "circle", "citrus", "clay", "cliff", "clock", "cloud", "clover", "cobalt", "cocoa",
    "comet", "copper", "coral", "cotton", "cradle", "crane", "crater", "crayon", "cricket", "crystal", "daisy",
    "dance", "delta", "denim", "desert", "diamond", "dolphin", "donkey", "dragon", "drum", "eagle", "easel", "echo",
    "elbow", "ember", "engine", "fabric", "falcon", "feather", "fence", "fern", "fiddle", "finch", "flame", "flute",
    "forest", "fossil", "fountain", "garden", "garlic", "gecko", "ginger", "glacier", "globe", "goose", "granite",
    "grape", "gravel", "guitar", "hammer", "harbor", "harp", "hazel", "helmet", "heron", "hollow", "honey", "horizon",
    "island", "ivory", "jacket", "jaguar", "jasmine", "jelly", "jungle", "kayak", "kettle", "kiwi", "koala", "ladder",
    "lagoon", "lantern", "lemon", "lentil", "lilac", "linen", "lizard", "locket", "lotus", "magnet", "mango", "maple",
    "marble", "meadow", "melon", "mirror", "mitten", "mosaic", "mountain", "muffin", "nectar", "needle", "nickel",
    "nutmeg", "oasis", "ocean", "olive", "onion", "orange", "orchid", "otter", "oyster", "paddle", "palm", "panda",
    "paper", "parrot", "peach", "pebble", "pepper", "piano", "pickle", "pillow", "pine", "planet", "plum", "pocket",
    "pony", "poppy", "potato", "prairie", "pumpkin", "puzzle", "quartz", "quill", "rabbit", "radish", "rain", "raven",
    "reef", "ribbon", "river", "robin", "rocket", "saddle", "salmon", "sandal", "scarf", "shell", "shovel", "silver",
    "sketch", "sled", "slipper", "sparrow", "spider", "spruce", "squash", "stone", "sugar", "summit", "sunset",
    "swan", "tablet", "thunder", "tiger", "timber", "tomato", "topaz", "tulip", "tundra", "turtle", "umbrella",
    "valley", "velvet", "violin", "walnut", "walrus", "whale", "willow", "window", "winter", "yarn", "zebra",
  };
  return table;
}

QStringList fingerprintWords(const QByteArray& publicKey) {
  const QByteArray digest = crypto::sha256(QByteArray(FingerprintLabels::kDomain) + publicKey);
  QStringList words;
  for (int index = 0; index < 6; ++index) words.append(fingerprintWordTable().at(static_cast<quint8>(digest.at(index))));
  return words;
}

bool fingerprintMatches(const QStringList& words, const QStringList& fingerprint) { return words == fingerprint; }

}  // namespace brevio
