#pragma once
// The network-management commands of a document: Scan Network (32786) and the node
// dialogs that work on the document's current node.

#include "gui/shell/command_target.h"

class CGuiDoc;
class CKuvApp;

bool NetMgmtDocumentUpdateCommand(CKuvApp& app, CGuiDoc& doc, ECommandId id, CCommandUI& ui);
bool NetMgmtDocumentCommand(CKuvApp& app, CGuiDoc& doc, ECommandId id);
