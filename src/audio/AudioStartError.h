#pragma once

#include <QString>

namespace brevio {

class AudioStartError {
 public:
  // Collapses every run of white space and control characters to one space,
  // turns "<" and ">" into "(" and ")", and trims the ends. Names and device
  // texts pass through it before they reach a note or a log.
  static QString condensed(const QString& text);
};

}  // namespace brevio
