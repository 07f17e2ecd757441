#include "ui/FieldColours.h"

#include <QLineEdit>
#include <QPalette>

namespace brevio {

void takeTextColours(QLineEdit& field, const QPalette& from) {
  QPalette palette = field.palette();
  for (const QPalette::ColorRole role :
       {QPalette::Text, QPalette::PlaceholderText, QPalette::Highlight, QPalette::HighlightedText}) {
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      palette.setColor(group, role, from.color(group, role));
  }
  field.setPalette(palette);
}

}  // namespace brevio
