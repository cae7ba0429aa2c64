// SPDX-License-Identifier: GPL-3.0-or-later
// A printer and scanner as pictures see them: a page rasterised at 600 dpi
// (a laser printer's dots) with its toner spread or thinned and dust on
// it, turned, scaled, shifted and perhaps mirrored on the glass, curled,
// seen through a lens that bends and darkens its corners under uneven
// light, blurred by the optics, sampled by a sensor of another resolution,
// with noise, saved as a scanner saves it.
#ifndef TESSELLON_TESTS_SUPPORT_SCANSIM_H
#define TESSELLON_TESTS_SUPPORT_SCANSIM_H

#include <QImage>
#include <QString>
#include <cstdint>

struct ScanSetting {
  double degrees = 0;      // turned clockwise on the glass
  double scale = 1;        // paper shrunk or stretched
  double shiftMm = 0;      // moved right and down
  double blurDots = 0;     // Gaussian sigma, in printer dots (600 dpi pixels)
  double noise = 0;        // sigma of the sensor's noise, in grey levels
  int dpi = 600;           // the scan's resolution
  bool jpeg = false;       // saved as JPEG of quality 85, else PNG
  std::uint32_t seed = 1;  // the noise's
  // What printers, paper and lenses add, all off by default.
  int dust = 0;               // specks of 0.1 to 0.3 mm, black, anywhere on the page
  double tonerDots = 0;       // black grown (> 0) or thinned (< 0) by this many dots across
  bool mirrored = false;      // laid on the glass back side up (a transparency)
  double lightFalloff = 0;    // the light lost from the left edge to the right (0.5: half)
  double vignetting = 0;      // the light lost in the corners against the centre
  double lensPercent = 0;     // barrel distortion: the corners pulled in by this share
  double curlMm = 0;          // the right edge lifted: points there moved in by up to this
};

// `page`: a 600 dpi page (any format; read as grey). The scan, in grey,
// its density `setting.dpi`.
QImage simulateScan(const QImage& page, const ScanSetting& setting);

// The scan saved as `setting` says (PNG or JPEG 85) under `name`; false
// when it could not be written.
bool saveScan(const QImage& scan, const ScanSetting& setting, const QString& name);

#endif  // TESSELLON_TESTS_SUPPORT_SCANSIM_H
