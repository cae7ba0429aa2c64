// Reading pictures as large as the program itself writes.
//
// The picture library refuses, by default, to decode anything over a few
// hundred megabytes, less than one share of a large request. Every picture
// the core reads goes through readPicture(), which lifts that limit to the
// core's memory budget first.
#ifndef TESSELLON_CORE_PICTUREFILE_H
#define TESSELLON_CORE_PICTUREFILE_H

#include <QImage>
#include <QSize>
#include <QString>

// The picture in `fileName`, or a null picture when it cannot be read.
QImage readPicture(const QString& fileName);

// The size of the picture in `fileName` without decoding it; invalid when
// it cannot be read.
QSize pictureSize(const QString& fileName);

#endif  // TESSELLON_CORE_PICTUREFILE_H
