#include "gui/filters/filter_dlg_util.h"

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>

int RunFilterDialog(const FilterExec& exec, QDialog& dialog)
{
    return exec ? exec(dialog) : dialog.exec();
}

void ShowFilterMessage(const FilterExec& exec, QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, "Quintar Analyzer", text, QMessageBox::Ok, parent);
    RunFilterDialog(exec, box);
}

bool AskFilterQuestion(const FilterExec& exec, QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Question, "Quintar Analyzer", text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    return RunFilterDialog(exec, box) == QMessageBox::Yes;
}

QString IntegerMessage()
{
    return "Please enter an integer.";
}

QString RangeMessage(int low, int high)
{
    return QString("Please enter an integer between %1 and %2.").arg(low).arg(high);
}

bool ReadIntField(const QLineEdit* field, int low, int high, int& value, QString& message)
{
    bool ok = false;
    const long long n = field->text().trimmed().toLongLong(&ok);
    if (!ok) {
        message = IntegerMessage();
        return false;
    }
    if (n < low || n > high) {
        message = RangeMessage(low, high);
        return false;
    }
    value = static_cast<int>(n);
    return true;
}
