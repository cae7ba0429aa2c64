// SPDX-License-Identifier: GPL-3.0-or-later
// Cover pictures: what a request's covers take and how they are read.
//
// A covered participant's share shows a picture of its own: each cover
// adds sub-pixels to every block, black for everyone but its owner, whose
// own are black where the cover is. Here the planner learns what covers
// cost the secret's contrast, and the job reads each cover, converted and
// fitted to the secret, into one mask per pixel.
#ifndef TESSELLON_CORE_SHARING_COVERS_H
#define TESSELLON_CORE_SHARING_COVERS_H

#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <vector>

#include "core/base/outcome.h"
#include "core/scheme/basis.h"
#include "core/sharing/secretpicture.h"
#include "core/sharing/shareplan.h"
#include "core/sharing/sharerequest.h"

// How the request's covers are drawn (one row each, and the basis once,
// unless a cover contrast is asked for).
CoverRows coverShape(const ShareRequest& request, const Basis& basis);

// Refused with why the request's covers cannot be drawn, or Done: a cover
// shows only where every block holds every sub-pixel.
Outcome coverRefusal(const ShareRequest& request, const Basis& basis);

// How covers are converted: as the secret is, except that a photo is
// dithered even where the secret is taken exactly (a cover with no pure
// black would show nothing), and that black stays black: inverting is
// about the secret.
Conversion coverConversion(const ShareRequest& request);

// Participant's cover fitted to `size` (a black-and-white one keeps its
// two colours, anything else is averaged and then dithered), converted,
// and folded into `masks` (bit participant - 1 where it is black, in the
// secret's order). A cover that shows nothing after conversion is refused
// like such a secret.
Outcome foldCover(QImage picture, int participant, const QString& name, QSize size,
                  const Conversion& conversion, std::vector<std::uint64_t>* masks);

// Each cover read and folded in (see foldCover()); `covered` lists the
// participants (from 0) that have one.
Outcome readCovers(const ShareRequest& request, QSize size, std::vector<std::uint64_t>* masks,
                   std::vector<std::uint32_t>* covered);

#endif  // TESSELLON_CORE_SHARING_COVERS_H
