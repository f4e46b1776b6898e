#pragma once
// The find, text export and print commands of the packet window (CKuvView): Find, Find
// Next, Get until Find, Save as Text, Print to Textfile, Print and Print Preview.

#include "gui/shell/command_target.h"

#include <QString>

class QPainter;
class QPrinter;
class CKuvView;
class CMainFrame;
class FindCriteria;

// The view's criteria; created with the view on first use, deleted with it.
FindCriteria& PacketFindCriteria(CKuvView& view);

bool PacketViewUpdateCommand(CKuvView& view, ECommandId id, CCommandUI& ui);
bool PacketViewCommand(CKuvView& view, CMainFrame& frame, ECommandId id);

// Steps of the commands, for the tests.
void PacketFindFromCursor(CKuvView& view, CMainFrame& frame, int cursor, const char* caption);
void PacketGetUntilFind(CKuvView& view, CMainFrame& frame);
// Prints every page of the packet list on the printer; the number of pages.
int PrintPacketPages(CKuvView& view, QPrinter& printer);
// Rows per printed page of the last job.
int LastPacketRowsPerPage();
