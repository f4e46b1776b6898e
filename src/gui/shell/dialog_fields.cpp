/*
 * Builds named line edits for dialogs; the parent widget owns and deletes them.
 */
#include "gui/shell/dialog_fields.h"

#include <QLineEdit>

QLineEdit* NamedLineEdit(const char* name, QWidget* parent, bool readOnly)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    return edit;
}
