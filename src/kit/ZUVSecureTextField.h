#pragma once

#include "kit/ZUVTextField.h"

// The password field: a text field that shows dots in place of what is typed and keeps it out
// of the clipboard, with the same key-release check and key-up event.
class ZUVSecureTextField : public ZUVTextField
{
    Q_OBJECT
public:
    explicit ZUVSecureTextField(QWidget *parent = nullptr);
};
