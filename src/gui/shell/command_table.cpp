#include "gui/shell/command_table.h"

#include "gui/shell/icons.h"

#include <QAction>
#include <cstdlib>

const SCommandRow& CommandRow(ECommandId id)
{
    const SCommandRow* row = FindCommandRow(id);
    if (!row)
        std::abort();  // an id without a row: the registry's test fails first
    return *row;
}

QList<QKeySequence> CommandKeys(const SCommandRow& row)
{
    if (!*row.accelerator)
        return {};
    return QKeySequence::listFromString(QString::fromUtf8(row.accelerator), QKeySequence::PortableText);
}

QString PromptText(const SCommandRow& row)
{
    return QString::fromStdString(CommandStatusText(row));
}

QString ToolTipText(const SCommandRow& row)
{
    return QString::fromStdString(CommandToolTip(row));
}

QAction* CreateCommandAction(const SCommandRow& row, QObject* parent)
{
    auto* action = new QAction(QString::fromUtf8(row.menuText), parent);
    action->setData(CommandNumber(row.id));
    action->setObjectName(QString("cmd%1").arg(CommandNumber(row.id)));
    const QList<QKeySequence> keys = CommandKeys(row);
    if (!keys.isEmpty())
        action->setShortcuts(keys);
    action->setStatusTip(PromptText(row));
    action->setToolTip(ToolTipText(row));
    if (row.icon)
        action->setIcon(CommandIcon(row.icon));
    action->setCheckable(row.checkable);
    action->setEnabled(false);
    return action;
}
