// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon: two share squares laid on each other, their black
// cells stacking to a solid square where they overlap, as shares do.
//
// Drawn from one list of shapes, so the window, the About box and the
// installed SVG and PNG files show the same picture.
#ifndef TESSELLON_GUI_APPICON_H
#define TESSELLON_GUI_APPICON_H

#include <QByteArray>
#include <QIcon>
#include <QImage>

namespace appicon {

// The icon at size x size pixels, transparent around the rounded square.
QImage render(int size);
// The same as an SVG document.
QByteArray svg();
// The icon with pixmaps from 16 to 256 pixels.
QIcon icon();

}  // namespace appicon

#endif  // TESSELLON_GUI_APPICON_H
