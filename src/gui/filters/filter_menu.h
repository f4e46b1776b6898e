#pragma once
// The Filter menu of a document window: enabling from the core's rules, effects through
// the filter dialogs.

#include "core/base/command_id.h"

struct CCommandUI;
class CGuiDoc;
class CKuvApp;

// True when id is a Filter menu command; ui gets its state.
struct SLinkState;
// busy: the link's published state while the link thread is at work (see CKuvApp).
bool OnUpdateFilterCommand(CGuiDoc& doc, ECommandId id, CCommandUI& ui, const SLinkState* busy = nullptr);
// Runs an enabled Filter menu command; true when id is one (enabled or not).
bool OnFilterCommand(CKuvApp& app, CGuiDoc& doc, ECommandId id);
