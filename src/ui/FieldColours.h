#pragma once

class QLineEdit;
class QPalette;

namespace brevio {

// A line edit given a style sheet (to draw it transparent) no longer takes
// its parent's palette: it kept the desktop's light-palette black text and
// half-black hint on the dark library. This hands it the text, hint and
// selection colours of `from`, the palette of the view it sits in; call it
// again whenever that palette changes.
void takeTextColours(QLineEdit& field, const QPalette& from);

}  // namespace brevio
