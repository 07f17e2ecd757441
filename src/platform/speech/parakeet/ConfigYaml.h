#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace brevio::parakeet {

// One node of a model config: a scalar (its text, quotes removed), a
// sequence or a mapping (entries in file order).
struct YamlNode {
  enum class Kind { scalar, sequence, mapping };
  Kind kind = Kind::scalar;
  QString text;
  bool quoted = false;  // a quoted scalar is text even when it reads as null
  std::vector<YamlNode> items;
  std::vector<std::pair<QString, YamlNode>> entries;

  bool isNull() const;
  // The entry `key` of a mapping; nullptr when absent or not a mapping.
  const YamlNode* child(const QString& key) const;
};

// Reads the YAML a model's config is written in: block mappings and
// sequences by indentation, flow lists and mappings, plain, single- and
// double-quoted scalars (also over several lines). Anchors, tags and block
// scalars are not part of it. Throws engine::ModelFileError naming the line.
YamlNode parseConfigYaml(const QByteArray& text);

}  // namespace brevio::parakeet
