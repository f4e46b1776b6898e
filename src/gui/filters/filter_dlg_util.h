#pragma once
// Pieces shared by the filter dialogs: how they run nested dialogs and message boxes,
// and the number fields' data exchange with its standard messages.

#include <QString>
#include <functional>

class QDialog;
class QLineEdit;
class QWidget;

// Runs a modal dialog and returns its result; tests replace it to script the answers.
using FilterExec = std::function<int(QDialog&)>;

// exec when set, else dialog.exec().
int RunFilterDialog(const FilterExec& exec, QDialog& dialog);
// A message box with OK (warning icon).
void ShowFilterMessage(const FilterExec& exec, QWidget* parent, const QString& text);
// A Yes/No question; true for Yes.
bool AskFilterQuestion(const FilterExec& exec, QWidget* parent, const QString& text);

// "Please enter an integer." / "Please enter an integer between %1 and %2."
QString IntegerMessage();
QString RangeMessage(int low, int high);

// Reads a whole number in low..high from field into value. On failure value is left as
// it was and message receives the standard text.
bool ReadIntField(const QLineEdit* field, int low, int high, int& value, QString& message);
