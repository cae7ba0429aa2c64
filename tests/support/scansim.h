// SPDX-License-Identifier: GPL-3.0-or-later
// A printer and scanner as pictures see them: a page rasterised at 600 dpi
// (a laser printer's dots) turned, scaled and shifted on the glass,
// blurred by toner spread and optics, sampled by a sensor of another
// resolution, with noise, saved as a scanner saves it.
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
};

// `page`: a 600 dpi page (any format; read as grey). The scan, in grey,
// its density `setting.dpi`.
QImage simulateScan(const QImage& page, const ScanSetting& setting);

// The scan saved as `setting` says (PNG or JPEG 85) under `name`; false
// when it could not be written.
bool saveScan(const QImage& scan, const ScanSetting& setting, const QString& name);

#endif  // TESSELLON_TESTS_SUPPORT_SCANSIM_H
