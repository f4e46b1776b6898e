#pragma once
// The command registry: one row per command id with its menu text, accelerator, prompt,
// tool-bar image and the core's enabling and running hooks. The desktop application
// builds its actions from these rows; a row without a Run hook names who runs it.

#include "core/base/command_id.h"
#include "core/capture/kuv_doc.h"

#include <span>

class CAppContext;
class CKuvDoc;
struct SLinkState;

// What a command needs before it can be asked for its state or run.
enum class ECommandScope {
    App,       // nothing: runs without a document
    Document,  // the active document
    Capture,   // the active document's capture buffer: refused while a fetch runs
    View,      // the active window (packet, node or report view)
    Object,    // the object browser's selected object (its context menu)
};

// Who runs a command.
enum class ECommandRunner {
    Core,           // the row's Run hook does all of it
    Gui,            // the user interface: a dialog, a window, a file chooser, the frame or a view
    BrowserObject,  // the object browser: the selected object's OnCommand, else its view
};

// doc is the active document; nullptr for an App command without one. link is the link's
// published state to judge by while the link thread works (no exchange); nullptr: ask the
// link itself.
using CommandStateHook = CCommandState (*)(CAppContext& context, CKuvDoc* doc, ECommandId id, const SLinkState* link);
using CommandRunHook = bool (*)(CAppContext& context, CKuvDoc* doc, ECommandId id, const CFetchProgress& progress);

struct SCommandRow {
    ECommandId id;
    const char* menuText;     // with its '&' (and "\t" key text where the menu shows one)
    const char* accelerator;  // portable key texts, "; " between several; empty when none
    const char* prompt;       // status-bar text, then '\n' and the tool tip; may be empty
    const char* icon;         // tool-bar image name; nullptr when none
    bool checkable;
    ECommandScope scope;
    ECommandRunner runner;
    CommandStateHook getState;  // nullptr: the runner's own rule
    CommandRunHook run;         // set exactly when runner is Core
};

// Every row, in menu order.
std::span<const SCommandRow> CommandRows();
// The row of id; nullptr only for a number that is no command.
const SCommandRow* FindCommandRow(ECommandId id);
const SCommandRow* FindCommandRow(int number);
// The id's name in code ("StartRecording"); nullptr for a number that is no command.
const char* CommandName(ECommandId id);

// The status-bar part and the tool-tip part of a row's prompt; the tool tip is the menu
// text without '&' and key text when the prompt has none.
std::string CommandStatusText(const SCommandRow& row);
std::string CommandToolTip(const SCommandRow& row);

// The row's state through its hook (disabled without one, or without the document a
// Document or Capture command needs).
CCommandState GetCommandRowState(const SCommandRow& row, CAppContext& context, CKuvDoc* doc,
                                 const SLinkState* link = nullptr);
// Runs a Core row (the caller has asked its state); false when it is no Core row.
bool RunCommandRow(const SCommandRow& row, CAppContext& context, CKuvDoc* doc, const CFetchProgress& progress = {});
