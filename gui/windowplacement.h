// SPDX-License-Identifier: GPL-3.0-or-later
// Where windows appear: beside the window they belong to, within the
// screen, and where the user left them in the last run.
#ifndef TESSELLON_GUI_WINDOWPLACEMENT_H
#define TESSELLON_GUI_WINDOWPLACEMENT_H

#include <QSize>
#include <QString>

class QWidget;

namespace windowplacement {

// Before `window`'s first showing: where it was when the last run ended
// (settings key "<key>/geometry"), else beside `anchor` (right of it, or
// left when the right has no room), within the anchor's screen. Later
// calls do nothing, so a window the user moved stays where it is.
void placeOnce(QWidget* window, const QString& key, const QWidget* anchor);

// Moves `window` beside `anchor` as above (without looking at settings).
void placeBeside(QWidget* window, const QWidget* anchor);

// Moves `window` right or left of `anchor` (in that order) where all of it
// fits on the screen without covering `avoid`; false, and not moved, when
// neither side has the room.
bool placeBesideClear(QWidget* window, const QWidget* anchor, const QWidget* avoid);

// Moves `window` as little as needed for it to lie within its screen.
void keepWithinScreen(QWidget* window);

// Keeps the place and size of every window that placeOnce placed, for the
// next run.
void rememberPlace(const QWidget* window, const QString& key);

// The widest a window placed beside `anchor` can be without covering it
// (the wider side of the screen beside it), or the largest width when
// neither side has `atLeast` pixels.
int widthBeside(const QWidget* anchor, int atLeast);

// The largest size a window may take on `anchor`'s screen (nine tenths of
// its free area).
QSize largestSize(const QWidget* anchor);

}  // namespace windowplacement

#endif  // TESSELLON_GUI_WINDOWPLACEMENT_H
