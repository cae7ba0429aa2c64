// SPDX-License-Identifier: GPL-3.0-or-later
// The vocabulary of a share's file and pixels, which every layer names:
// the scheme's basis depends on the layout, the folder's record on the
// format, the sharing pipeline on both.
#ifndef TESSELLON_CORE_BASE_SHAREFORMAT_H
#define TESSELLON_CORE_BASE_SHAREFORMAT_H

#include <QList>
#include <QString>
#include <optional>

// Share file formats (their writers are in core/sharing/sharewriter.h):
//   Bmp24  24-bit BMP, "ShareN.bmp" (the default, what every viewer opens)
//   Bmp1   1-bit BMP with a black/white palette, "ShareN.bmp"
//   Png    1-bit greyscale PNG, "ShareN.png", with the share's description
//          as text chunks
enum class ShareFormat { Bmp24, Bmp1, Png };

// How share pixels are made:
//  - Expanded: a block of sub-pixels per secret pixel (the basis
//    permuted), padded with black to the nearest w x h that holds them;
//  - SizeInvariant: one pixel per secret pixel (one basis row drawn), so
//    that shares have the secret's size and qualified groups see the
//    secret on average;
//  - Square: a block of exactly b cells, no padding, printed as a square
//    (each file says its pixels' aspect); b of the basis's m rows drawn
//    per secret pixel, all of them by default. Between the two others in
//    size, and at b = m undiluted by padding.
enum class ShareLayout { Expanded, SizeInvariant, Square };

// Every format, the default first.
QList<ShareFormat> allShareFormats();
// "bmp", "bmp1", "png": the names the command line and the settings use.
QString shareFormatName(ShareFormat format);
std::optional<ShareFormat> shareFormatFromName(const QString& name);
// "bmp" or "png", without the dot.
QString shareFormatExtension(ShareFormat format);

#endif  // TESSELLON_CORE_BASE_SHAREFORMAT_H
