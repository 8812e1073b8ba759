#pragma once

#include <string>

class QWidget;

// A modal message box with a warning icon and one OK button; returns when
// the user has dismissed it.
void ShowWarning(QWidget* parent, const std::string& text);
