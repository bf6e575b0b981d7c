#include "kit/ZUVSecureTextField.h"

ZUVSecureTextField::ZUVSecureTextField(QWidget *parent)
    : ZUVTextField(parent)
{
    // Password echo also disables copying and dragging the text out of the field.
    setEchoMode(QLineEdit::Password);
}
