// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/messagebox.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>

MessageBox::Hook& MessageBox::hook() {
  static Hook installed;
  return installed;
}

void MessageBox::setHook(Hook replacement) { hook() = std::move(replacement); }

QAbstractButton* MessageBox::exec(QMessageBox& box) {
  if (!hook()) {
    box.exec();
    return box.clickedButton();
  }
  Shown shown{box.icon(), box.windowTitle(), box.text(), box.informativeText(), {}};
  const QList<QAbstractButton*> buttons = box.buttons();
  for (QAbstractButton* b : buttons) shown.buttons << b->text().remove(QLatin1Char('&'));
  const QString answer = hook()(shown);
  QAbstractButton* pressed = nullptr;
  for (QAbstractButton* b : buttons)
    if (b->text().remove(QLatin1Char('&')) == answer) pressed = b;
  if (!pressed) pressed = box.defaultButton();
  if (!pressed) pressed = box.escapeButton();
  if (!pressed && !buttons.isEmpty()) pressed = buttons.first();
  // A click on a box that is not shown records the button and ends the box
  // just as the user's click would.
  if (pressed) pressed->click();
  return box.clickedButton();
}

int MessageBox::fitLongestWord(QMessageBox& box) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (!label) return 0;
  const QFontMetrics metrics(label->font());
  int widest = 0;
  for (const QString& word : box.text().split(QRegularExpression(QStringLiteral("\\s+"))))
    widest = std::max(widest, metrics.horizontalAdvance(word));
  // A box wraps its text at about half the screen, 500 pixels at most,
  // less its icon: a word within that stays whole anyway.
  const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
  const int screenWidth = screen ? screen->availableGeometry().width() : 1024;
  const int wrapsAt = std::min(screenWidth / 2, 500);
  if (widest <= wrapsAt - 100) return 0;
  // A text at least that wide makes the box wrap it at the text's width;
  // wider than the wrapping point, so that the box does wrap the rest.
  const int width = std::min(std::max(widest, wrapsAt + 1), screenWidth * 4 / 5 - 120);
  if (width <= label->minimumWidth()) return 0;
  label->setMinimumWidth(width);
  return width;
}

namespace {

void plain(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
           const QString& informative) {
  QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
  if (!informative.isEmpty()) box.setInformativeText(informative);
  MessageBox::fitLongestWord(box);
  MessageBox::exec(box);
}

}  // namespace

void MessageBox::information(QWidget* parent, const QString& title, const QString& text,
                             const QString& informative) {
  plain(QMessageBox::Information, parent, title, text, informative);
}

void MessageBox::warning(QWidget* parent, const QString& title, const QString& text,
                         const QString& informative) {
  plain(QMessageBox::Warning, parent, title, text, informative);
}

void MessageBox::critical(QWidget* parent, const QString& title, const QString& text,
                          const QString& informative) {
  plain(QMessageBox::Critical, parent, title, text, informative);
}

bool MessageBox::question(QWidget* parent, const QString& title, const QString& text,
                          const QString& informative) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  if (!informative.isEmpty()) box.setInformativeText(informative);
  fitLongestWord(box);
  return exec(box) == box.button(QMessageBox::Yes);
}

void MessageBox::about(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::RichText);
  const QIcon icon = parent ? parent->windowIcon() : QIcon();
  if (!icon.isNull()) box.setIconPixmap(icon.pixmap(64, 64));
  exec(box);
}
