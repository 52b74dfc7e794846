// TRzButtonEdit: a line edit with a browse button at its right end; a click on the button
// raises buttonClicked. The keyboard reaches the button too: Tab moves from the field to it (Space
// presses it), and Alt+Down or F4 in the field presses it, as they open a combo box's list.
#pragma once

#include <QLineEdit>
#include <QToolButton>

class TRzButtonEdit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(int buttonWidth READ buttonWidth WRITE setButtonWidth)

 public:
  explicit TRzButtonEdit(QWidget* parent = nullptr);
  int buttonWidth() const { return FButtonWidth; }
  void setButtonWidth(int width);
  QToolButton* Button() const { return FButton; }

 signals:
  void buttonClicked();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void PlaceButton();
  QToolButton* FButton;
  int FButtonWidth = 15;
};
