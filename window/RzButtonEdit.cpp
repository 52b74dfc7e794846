/*
 * Keeps a tool button inside the right end of the line edit. setButtonWidth reserves a right text
 * margin of the button's width so typed text never runs under the button. PlaceButton moves the
 * button there on each width change and resize. Alt+Down or F4 with no modifier press the button
 * when it is enabled, and every other key goes to the line edit.
 */
#include "RzButtonEdit.h"

#include <QKeyEvent>
#include <QResizeEvent>

TRzButtonEdit::TRzButtonEdit(QWidget* parent) : QLineEdit(parent), FButton(new QToolButton(this)) {
  FButton->setText(QStringLiteral("…"));
  FButton->setCursor(Qt::ArrowCursor);
  FButton->setFocusPolicy(Qt::TabFocus);
  FButton->setToolTip(QStringLiteral("浏览（Alt+↓）"));
  FButton->setAccessibleName(QStringLiteral("浏览"));
  connect(FButton, &QToolButton::clicked, this, &TRzButtonEdit::buttonClicked);
  // Runs from the constructor so the margin and geometry are set before the first resize arrives.
  setButtonWidth(FButtonWidth);
}

void TRzButtonEdit::setButtonWidth(int width) {
  FButtonWidth = width;
  setTextMargins(0, 0, width, 0);
  PlaceButton();
}

void TRzButtonEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  PlaceButton();
}

void TRzButtonEdit::keyPressEvent(QKeyEvent* event) {
  const bool altDown = event->key() == Qt::Key_Down && event->modifiers() == Qt::AltModifier;
  if ((altDown || (event->key() == Qt::Key_F4 && event->modifiers() == Qt::NoModifier)) &&
      FButton->isEnabled()) {
    FButton->click();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TRzButtonEdit::PlaceButton() {
  // With the default width 15 in a 200×24 edit, the button spans x 184 to 198 and y 1 to 22,
  // leaving a one-pixel border inside the frame.
  FButton->setGeometry(width() - FButtonWidth - 1, 1, FButtonWidth, height() - 2);
}
