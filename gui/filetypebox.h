// SPDX-License-Identifier: GPL-3.0-or-later
// FileTypeBox: the "File type" choice of the sharing dialogs.
//
// Lists the share formats, the default first, and remembers the last
// choice between runs (QSettings key "shares/format"), shared by all three
// sharing dialogs, open ones included.
#ifndef TESSELLON_GUI_FILETYPEBOX_H
#define TESSELLON_GUI_FILETYPEBOX_H

#include <QComboBox>

#include "core/sharing/sharewriter.h"

class FileTypeBox : public QComboBox {
  Q_OBJECT

 public:
  explicit FileTypeBox(QWidget* parent = nullptr);
  ~FileTypeBox() override;

  ShareFormat format() const;
};

#endif  // TESSELLON_GUI_FILETYPEBOX_H
