#include "gui/imposergui.h"

#include <QDir>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <iostream>

#include "gui/filechooser.h"

ImposerGUI::ImposerGUI() : QDialog(nullptr), fileList(new QListWidget) {
  auto* addButton = new QPushButton(tr("Add"));
  auto* delButton = new QPushButton(tr("Del"));
  auto* saveButton = new QPushButton(tr("Save"));
  auto* quitButton = new QPushButton(tr("Quit"));
  auto* slider = new QSlider;

  auto* listBox = new QHBoxLayout;
  listBox->addWidget(fileList);
  auto* buttonBox = new QVBoxLayout;
  buttonBox->addWidget(addButton);
  buttonBox->addWidget(delButton);
  buttonBox->addWidget(slider);
  buttonBox->addWidget(saveButton);
  buttonBox->addWidget(quitButton);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(listBox);
  layout->addLayout(buttonBox);

  fileList->setObjectName(QStringLiteral("fileList"));
  fileList->setSelectionMode(QAbstractItemView::MultiSelection);

  slider->setObjectName(QStringLiteral("Zoom"));
  slider->setMinimum(1);
  slider->setMaximum(20);
  slider->setTickInterval(5);
  slider->setTickPosition(QSlider::TicksBelow);
  slider->setValue(1);

  connect(quitButton, &QPushButton::clicked, this, &ImposerGUI::quit);
  connect(saveButton, &QPushButton::clicked, this, &ImposerGUI::save);
  connect(addButton, &QPushButton::clicked, this, &ImposerGUI::add);
  connect(delButton, &QPushButton::clicked, this, &ImposerGUI::del);
  connect(slider, &QSlider::valueChanged, this, &ImposerGUI::sliderChanged);
  connect(fileList, &QListWidget::itemSelectionChanged, this, &ImposerGUI::selectionChanged);
}

void ImposerGUI::show_image() {
  const std::optional<QImage> stack = imposer.superimpose();
  if (!stack) {
    imageLabel.close();
    return;
  }
  imageLabel.setPixmap(QPixmap::fromImage(*stack));
  const std::uint16_t zoom = imposer.effectiveZoom();
  // The only title the window gets: when memory keeps the zoom down.
  imageLabel.setWindowTitle(
      zoom < imposer.zoom()
          ? tr("Zoom %1 (%2 would need too much memory)").arg(zoom).arg(imposer.zoom())
          : QString());
  imageLabel.adjustSize();
  imageLabel.show();
}

void ImposerGUI::sliderChanged(int value) {
  imposer.setZoom(static_cast<std::uint16_t>(value));
  show_image();
}

void ImposerGUI::selectionChanged() {
  QListWidgetItem* item = fileList->currentItem();
  if (!item) return;
  const QByteArray name = item->text().toUtf8();
  if (item->isSelected()) {
    imposer.addImage(name);
  } else {
    imposer.removeImage(name);
  }
  show_image();
}

void ImposerGUI::add() {
  const QStringList names =
      FileChooser::openFileNames(this, tr("Choose files to superimpose"), QDir::homePath(),
                                 tr("Pictures (*.bmp *.png *.jpg);;All (*.*)"));
  bool wrongSize = false;
  QStringList unreadable;
  for (const QString& name : names) {
    const Imposer::AddResult added = imposer.addImageChecked(name.toUtf8());
    if (added != Imposer::AddResult::Added) {
      std::cerr << "Fehlerhafter Dateiname: " << name.toStdString() << std::endl;
      if (added == Imposer::AddResult::SizeMismatch) {
        wrongSize = true;
      } else {
        unreadable << name + QStringLiteral(" (") + imposer.problem() + QStringLiteral(")");
      }
      continue;
    }
    fileList->addItem(name);
    // The stack holds the name already, so the selection signals this
    // causes find it consistent.
    for (QListWidgetItem* item :
         fileList->findItems(name, Qt::MatchFixedString | Qt::MatchCaseSensitive))
      item->setSelected(true);
  }
  if (wrongSize) {
    QMessageBox::information(this, tr("Wrong size"),
                             tr("Some images have not been added, because their size does not "
                                "match the size of the images already in the list!"));
  }
  if (!unreadable.isEmpty()) {
    QMessageBox::information(this, tr("Unreadable files"),
                             tr("These files could not be read as pictures, or not within "
                                "memory, and have not been added:\n\n%1")
                                 .arg(unreadable.join(QStringLiteral("\n"))));
  }
  show_image();
}

void ImposerGUI::del() {
  for (QListWidgetItem* item : fileList->selectedItems()) {
    // Out of the stack before the item goes, so that the selection change
    // the deletion causes meets a consistent stack.
    imposer.removeImage(item->text().toUtf8());
    delete item;
  }
  show_image();
}

void ImposerGUI::save() {
  const QString name = FileChooser::saveFileName(this, tr("Save file ..."), QDir::currentPath(),
                                                 tr("Pictures (*.bmp *.png *.jpg);;All (*.*)"));
  if (name.isEmpty()) return;
  QByteArray target = name.toUtf8();
  QString why;
  // With nothing stacked there is nothing to save and nothing to say.
  if (!imposer.saveImage(target, &why) && imposer.count() > 0) {
    QMessageBox::information(this, tr("Error"),
                             tr("The stacked picture could not be saved as \"%1\": %2")
                                 .arg(QString::fromUtf8(target), why));
  }
}

void ImposerGUI::quit() {
  imageLabel.close();
  accept();
}
