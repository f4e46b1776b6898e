#pragma once
// The desktop application's side of the command registry: a QAction from a row.

#include "core/app/command_registry.h"

#include <QKeySequence>
#include <QList>
#include <QString>

class QAction;
class QObject;

// The row of a command id; every id has one (the registry's checks prove it).
const SCommandRow& CommandRow(ECommandId id);

// The row's accelerators as key sequences.
QList<QKeySequence> CommandKeys(const SCommandRow& row);
// The status-bar part and the tool-tip part of the row's prompt.
QString PromptText(const SCommandRow& row);
QString ToolTipText(const SCommandRow& row);

// An action with the row's text, keys, prompt, tool tip, icon and check box; its data is
// the id's number and its object name "cmd<number>". Disabled until the frame asks.
QAction* CreateCommandAction(const SCommandRow& row, QObject* parent);
