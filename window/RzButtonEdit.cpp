#include "RzButtonEdit.h"

#include <QResizeEvent>

TRzButtonEdit::TRzButtonEdit(QWidget* parent) : QLineEdit(parent), FButton(new QToolButton(this)) {
  FButton->setText(QStringLiteral("…"));
  FButton->setCursor(Qt::ArrowCursor);
  FButton->setFocusPolicy(Qt::NoFocus);
  connect(FButton, &QToolButton::clicked, this, &TRzButtonEdit::buttonClicked);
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

void TRzButtonEdit::PlaceButton() {
  FButton->setGeometry(width() - FButtonWidth - 1, 1, FButtonWidth, height() - 2);
}
