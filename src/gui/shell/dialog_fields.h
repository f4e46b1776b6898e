#pragma once
// Widgets the dialogs build alike.

class QLineEdit;
class QWidget;

// A line edit with the object name tests find it by; read-only unless editable.
QLineEdit* NamedLineEdit(const char* name, QWidget* parent, bool readOnly = true);
