/*
 * Ties each command id in its table to menu data and, for some rows, to hooks that work out the
 * command's state and run it. GetCommandRowState and RunCommandRow take a row, check that a
 * document is there where its scope asks for one, and pass the call to the hook, so a caller needs
 * no switch over ids. The hooks are thin adapters that lead to the capture document, the filter
 * functions, the link or the automatic fetch. The table is constant, two compile-time checks guard
 * it, and lookups walk it from the top.
 */
#include "core/app/command_registry.h"

#include "core/app/app_context.h"
#include "core/app/link_watch.h"
#include "core/capture/filter_doc.h"
#include "core/link/link_state.h"
#include "core/capture/scan_run.h"

#include <array>

namespace {

// Needs neither document nor id, so the AutoGet row has a state before a document is open. Without
// a published link state the overload that takes only the context is asked.
CCommandState AutoFetchState(CAppContext& context, CKuvDoc*, ECommandId, const SLinkState* link)
{
    return link ? GetAutoFetchState(context, *link) : GetAutoFetchState(context);
}

// Reconnect: while a link exists and is not connected.
CCommandState ReconnectState(CAppContext& context, CKuvDoc*, ECommandId, const SLinkState* link)
{
    CCommandState state;
    // Both ways end in the same rule: a published state is judged directly, otherwise one is read
    // from the link that PeekLink gives. A present link with connected false enables the command;
    // with present false, or with connected true, it stays disabled.
    state.enabled = CLinkWatch::CanReconnect(link ? *link : ReadLinkState(context.PeekLink()));
    return state;
}

// Calls a toggle, so a caller that wants a certain setting has to look at the state first. The
// result is true in each case.
bool RunAutoFetch(CAppContext& context, CKuvDoc*, ECommandId, const CFetchProgress&)
{
    ToggleAutoFetch(context);
    return true;
}

// Serves all the Capture rows: the id passed through tells the document which command is meant, so
// a new Capture command needs a table row and handling in the document, not a hook of its own.
CCommandState CaptureState(CAppContext&, CKuvDoc* doc, ECommandId id, const SLinkState* link)
{
    if (!doc)
        return {};
    return link ? doc->GetCommandState(id, *link) : doc->GetCommandState(id);
}

bool RunCapture(CAppContext&, CKuvDoc* doc, ECommandId id, const CFetchProgress& progress)
{
    // The && stops before OnCommand when doc is null. False can therefore mean that there was no
    // document or that OnCommand returned false, and the caller cannot tell which. Among the run
    // hooks this one alone hands progress on.
    return doc && doc->OnCommand(id, progress);
}

// Also used by rows that the user interface runs, such as FilterGroup or DeleteFilter: those have
// a state hook but no run hook, so their enabling rule stays in the core while the dialog does
// not.
CCommandState FilterState(CAppContext&, CKuvDoc* doc, ECommandId id, const SLinkState* link)
{
    if (!doc)
        return {};
    return link ? GetFilterCommandState(*doc, id, *link) : GetFilterCommandState(*doc, id);
}

bool RunFilter(CAppContext&, CKuvDoc* doc, ECommandId id, const CFetchProgress&)
{
    return doc && RunFilterCommand(*doc, id);
}

CCommandState ScanState(CAppContext&, CKuvDoc* doc, ECommandId, const SLinkState* link)
{
    if (!doc)
        return {};
    // With a published state the document only has to exist; nothing in it is looked at. The id is
    // left out because ScanNetwork is the only row with this hook.
    return link ? GetScanNetworkState(*link) : GetScanNetworkState(*doc);
}

using I = ECommandId;
using S = ECommandScope;
using R = ECommandRunner;

// Menu texts and prompts are those the desktop application has always shown.
constexpr SCommandRow kRows[] = {
    {I::FileNew, "&New", "Ctrl+N", "Create a new document\nNew", "new", false, S::App, R::Gui, nullptr, nullptr},
    {I::FileOpen, "&Open...", "Ctrl+O", "Open an existing document\nOpen", "open", false, S::App, R::Gui, nullptr,
     nullptr},
    {I::FileClose, "&Close", "", "Close the active document\nClose", nullptr, false, S::Document, R::Gui, nullptr,
     nullptr},
    {I::FileSave, "&Save", "Ctrl+S", "Save the active document\nSave", "save", false, S::Document, R::Gui, nullptr,
     nullptr},
    {I::FileSaveAs, "Save &as...", "", "Save the active document with a new name\nSave As", nullptr, false, S::Document,
     R::Gui, nullptr, nullptr},
    {I::SaveAsText, "Save as &Text...", "", "Save packets to textfile", nullptr, false, S::View, R::Gui, nullptr,
     nullptr},
    {I::FilePrint, "&Print", "Ctrl+P", "Print the active document\nPrint", "print", false, S::View, R::Gui, nullptr,
     nullptr},
    {I::FilePrintSetup, "Printer Set&up", "", "Change the printer and printing options\nPage Setup", nullptr, false,
     S::App, R::Gui, nullptr, nullptr},
    {I::FilePrintPreview, "Print Pre&view", "", "Display full pages\nPrint Preview", nullptr, false, S::View, R::Gui,
     nullptr, nullptr},
    {I::PrintToTextfile, "Print to Textfile...", "", "Output screen to file.txt", nullptr, false, S::View, R::Gui,
     nullptr, nullptr},
    {I::ImportPcap, "&Import Wireshark Capture...", "",
     "Open CN/IP traffic of a pcap or pcapng file\nImport Wireshark Capture", nullptr, false, S::App, R::Gui, nullptr,
     nullptr},
    {I::ExportPcap, "&Export as Wireshark Capture...", "",
     "Save the packets as a pcap file for Wireshark\nExport as Wireshark Capture", nullptr, false, S::Document, R::Gui,
     nullptr, nullptr},
    {I::AppExit, "E&xit\tAlt+F4", "", "Quit the application; prompts to save documents\nExit", nullptr, false, S::App,
     R::Gui, nullptr, nullptr},
    {I::EditCut, "Cu&t", "Shift+Del", "Cut the selection and put it on the Clipboard\nCut", "cut", false, S::View,
     R::Gui, nullptr, nullptr},
    {I::EditCopy, "&Copy", "Ctrl+C; Ctrl+Ins", "Copy the selection and put it on the Clipboard\nCopy", "copy", false,
     S::View, R::Gui, nullptr, nullptr},
    {I::EditPaste, "&Paste", "Ctrl+V; Shift+Ins", "Insert Clipboard contents\nPaste", "paste", false, S::View, R::Gui,
     nullptr, nullptr},
    {I::EditUndo, "&Undo", "Ctrl+Z; Alt+Backspace", "Undo the last action\nUndo", nullptr, false, S::View, R::Gui,
     nullptr, nullptr},
    {I::NextPane, "Next Pane", "F6", "Switch to the next window pane\nNext Pane", nullptr, false, S::View, R::Gui,
     nullptr, nullptr},
    {I::PrevPane, "Prev Pane", "Shift+F6", "Switch back to the previous window pane\nPrevious Pane", nullptr, false,
     S::View, R::Gui, nullptr, nullptr},
    {I::Find, "&Find...", "Ctrl+F", "Find packet with selected properties", nullptr, false, S::View, R::Gui, nullptr,
     nullptr},
    {I::FindNext, "Find &Next", "Ctrl+G", "Find next packet with selected properties", nullptr, false, S::View, R::Gui,
     nullptr, nullptr},
    {I::WindowPackets, "&Packets", "", "Show received packets", nullptr, false, S::Document, R::Gui, nullptr, nullptr},
    {I::WindowNodes, "&Nodes", "", "Show the node list", nullptr, false, S::Document, R::Gui, nullptr, nullptr},
    {I::WindowNodeText, "Node Te&xt", "", "Show known nodes", nullptr, false, S::Document, R::Gui, nullptr, nullptr},
    {I::WindowReport, "&Report", "", "Show the consistency report", nullptr, false, S::Document, R::Gui, nullptr,
     nullptr},
    {I::WindowBrowser, "&Browser", "", "Show the object browser", nullptr, false, S::Document, R::Gui, nullptr,
     nullptr},
    {I::WindowTransactions, "Transa&ctions", "",
     "Show every transaction with its retries, answers and outcome\nTransactions", "transactions", false, S::Document,
     R::Gui, nullptr, nullptr},
    {I::WindowTrends, "Tr&ends", "", "Show the values of network variables over time\nTrends", nullptr, false,
     S::Document, R::Gui, nullptr, nullptr},
    {I::WindowStatistics, "St&atistics", "", "Show the traffic statistics", nullptr, false, S::Document, R::Gui,
     nullptr, nullptr},
    {I::ShowTrend, "Show &Trend", "", "Show the values of this network variable over time", nullptr, false, S::View,
     R::Gui, nullptr, nullptr},
    {I::ViewToolbar, "&Standard", "", "Show or hide the standard toolbar", nullptr, true, S::App, R::Gui, nullptr,
     nullptr},
    {I::ViewAnalyzerBar, "&Analyzer", "", "Show or hide the analyzer toolbar", nullptr, true, S::App, R::Gui, nullptr,
     nullptr},
    {I::ViewStatusBar, "&Status Bar", "", "Show or hide the status bar", nullptr, true, S::App, R::Gui, nullptr,
     nullptr},
    {I::ShowAddress, "Message &Addr.", "", "Address information", nullptr, true, S::View, R::Gui, nullptr, nullptr},
    {I::ShowData, "Message &Data", "", "Data of packet", nullptr, true, S::View, R::Gui, nullptr, nullptr},
    {I::ShowHex, "&Hexadecimal", "Alt+H", "Hexadecimal view", nullptr, true, S::View, R::Gui, nullptr, nullptr},
    {I::DeletePackets, "De&lete Packets", "Ctrl+X", "Delete all packets\nDelete packets", "delete", false, S::Capture,
     R::Core, CaptureState, RunCapture},
    {I::NextPage, "&Next Page", "", "Show next page of packets\nNext page ", "nextpage", false, S::View, R::Gui,
     nullptr, nullptr},
    {I::PrevPage, "&Prev Page", "", "Show prev page of packets\nPrevious page", "prevpage", false, S::View, R::Gui,
     nullptr, nullptr},
    {I::ShowTrigger, "Show &Trigger", "", "Show the trigger packet\nShow the trigger packet", "trigger", false, S::View,
     R::Gui, nullptr, nullptr},
    {I::ShowSelection, "Show &Selection", "", "Show the selected packet", nullptr, false, S::View, R::Gui, nullptr,
     nullptr},
    {I::FollowPackets, "&Follow New Packets", "",
     "Select each newly fetched packet; off, the selected packet stays in view\nFollow new packets", "follow", true,
     S::View, R::Gui, nullptr, nullptr},
    {I::ConsistencyReport, "Consistency &Report", "", "Do and show consistency check", nullptr, false, S::Document,
     R::Gui, nullptr, nullptr},
    {I::ClearReport, "&Clear Report", "", "Delete the report", nullptr, false, S::Document, R::Gui, nullptr, nullptr},
    {I::Get100, "Get &100 Packets", "", "Get 100 packets from the analyzer\nGet 100 packets", "get100", false,
     S::Capture, R::Core, CaptureState, RunCapture},
    {I::GetAll, "Get all &Packets", "", "Get all packets from the analyzer\nGet all packets", nullptr, false,
     S::Capture, R::Core, CaptureState, RunCapture},
    {I::GetUntilTrigger, "Get until &Trigger", "", "Get the packets up to the trigger packet\nGet until trigger",
     "gettrigger", false, S::Capture, R::Core, CaptureState, RunCapture},
    {I::GetUntilFind, "Get until &Find", "Alt+G", "Get until a packet with selected properties", nullptr, false,
     S::View, R::Gui, nullptr, nullptr},
    {I::AutoGet, "&Auto Get Packets", "Ctrl+E", "Get packets automatically every second\nAuto get packets", "autoget",
     true, S::App, R::Core, AutoFetchState, RunAutoFetch},
    {I::StartRecording, "&Start Recording", "F5", "Start recording", nullptr, false, S::Capture, R::Core, CaptureState,
     RunCapture},
    {I::NewRecording, "&New Recording", "", "Start recording (clear buffer)\nNew recording", "record", true, S::Capture,
     R::Core, CaptureState, RunCapture},
    {I::StopRecording, "Sto&p Recording", "Shift+F5", "Stop recording\nStop recording", "stop", false, S::Capture,
     R::Core, CaptureState, RunCapture},
    {I::TransactionAnalysis, "Transaction Anal&ysis", "", "Record only failed transactions", nullptr, false, S::Capture,
     R::Core, CaptureState, RunCapture},
    {I::Reconnect, "&Reconnect", "", "Connect to the analyzer again after the connection was lost\nReconnect", nullptr,
     false, S::App, R::Gui, ReconnectState, nullptr},
    {I::ScanNetwork, "Scan Networ&k ...", "F7", "Get information from network\nScan network", "scan", false,
     S::Document, R::Gui, ScanState, nullptr},
    {I::AnalyzerNode, "Analyzer No&de ...", "Shift+F7", "Set Analyzer node address & domain", nullptr, false,
     S::Document, R::Gui, nullptr, nullptr},
    {I::Options, "&Options", "Alt+F7", "Change the log file and connection settings\nOptions", nullptr, false,
     S::Document, R::Gui, nullptr, nullptr},
    {I::ActivateFilters, "&Activate Filters", "", "Activate filters\nActivate filters", "filteron", false, S::Document,
     R::Core, FilterState, RunFilter},
    {I::DeactivateFilters, "&Deactivate Filters", "", "Deactivate filters\nDeactivate filters", "filteroff", false,
     S::Document, R::Core, FilterState, RunFilter},
    {I::FilterGroup, "Filter &Group ...", "", "Show actual filter definition", nullptr, false, S::Document, R::Gui,
     FilterState, nullptr},
    {I::NewNvFilter, "New &NV Filter ...", "", "Create a new NV filter", nullptr, false, S::Document, R::Gui,
     FilterState, nullptr},
    {I::NewAddressFilter, "New A&ddress Filter ...", "", "Create a new address filter", nullptr, false, S::Document,
     R::Gui, FilterState, nullptr},
    {I::ModifyFilter, "&Modify Filter ...", "", "Modify a filter", nullptr, false, S::Document, R::Gui, FilterState,
     nullptr},
    {I::DeleteFilter, "De&lete Filter ...", "", "Delete a filter", nullptr, false, S::Document, R::Gui, FilterState,
     nullptr},
    {I::Filters, "&Filters", "", "", nullptr, false, S::Document, R::Gui, FilterState, nullptr},
    {I::NodeInfo, "Node &Info ...", "", "Get information about nodes", nullptr, false, S::Document, R::Gui, nullptr,
     nullptr},
    {I::NvBrowser, "NV &Browser ...", "", "Show and set NV values", nullptr, false, S::Document, R::Gui, nullptr,
     nullptr},
    {I::DomainList, "&Domain List ...", "", "Show list of known domains", nullptr, false, S::Document, R::Gui, nullptr,
     nullptr},
    {I::Technical, "&Technical ...", "", "Technical info about a node", nullptr, false, S::Document, R::Gui, nullptr,
     nullptr},
    {I::SelfDocumentation, "&Self Documentation", "", "Show the self-documentation of the node", nullptr, false,
     S::Document, R::Gui, nullptr, nullptr},
    {I::AppAbout, "&About Analyzer...", "", "Show version number and check connection\nAbout", "about", false, S::App,
     R::Gui, nullptr, nullptr},
    {I::BrowserRebuild, "Rebuild", "", "", nullptr, false, S::Object, R::BrowserObject, nullptr, nullptr},
    {I::BrowserReset, "&Reset", "", "", nullptr, false, S::Object, R::BrowserObject, nullptr, nullptr},
    {I::BrowserWink, "&Wink", "", "", nullptr, false, S::Object, R::BrowserObject, nullptr, nullptr},
    {I::BrowserClearStatus, "&Clear Status", "", "", nullptr, false, S::Object, R::BrowserObject, nullptr, nullptr},
    {I::BrowserShowStatus, "Show &Status", "", "", nullptr, false, S::Object, R::BrowserObject, nullptr, nullptr},
    {I::BrowserWriteLocation, "Write &Location", "", "", nullptr, false, S::Object, R::BrowserObject, nullptr, nullptr},
    {I::BrowserSetOnline, "Set &Online", "", "", nullptr, false, S::Object, R::BrowserObject, nullptr, nullptr},
    {I::BrowserSetOffline, "Set O&ffline", "", "", nullptr, false, S::Object, R::BrowserObject, nullptr, nullptr},
    {I::BrowserClearF1FE, "Clear F1FE", "", "", nullptr, false, S::Object, R::BrowserObject, nullptr, nullptr},
    {I::BrowserLevelAnalysis, "Level &Analysis", "", "", nullptr, false, S::Object, R::BrowserObject, nullptr, nullptr},
    {I::BrowserSetValue, "&Set value", "", "", nullptr, false, S::Object, R::BrowserObject, nullptr, nullptr},
    {I::BrowserAddFilter, "&Add filter", "", "Create filter with this network variable", nullptr, false, S::Object,
     R::BrowserObject, nullptr, nullptr},
    {I::BrowserModifyFilter, "&Modify", "", "", nullptr, false, S::Object, R::BrowserObject, nullptr, nullptr},
    {I::BrowserRemoveFilter, "&Remove", "", "", nullptr, false, S::Object, R::BrowserObject, nullptr, nullptr},
    {I::BrowserAddNvFilter, "Add &NV filter", "", "", nullptr, false, S::Object, R::BrowserObject, nullptr, nullptr},
    {I::BrowserAddAddressFilter, "Add &address filter", "", "", nullptr, false, S::Object, R::BrowserObject, nullptr,
     nullptr},
};

// Compares each pair of rows once by starting j behind i: four rows would give 3 + 2 + 1 = 6
// comparisons. The static_assert runs it in the compiler, so the quadratic cost never reaches the
// program. It finds a repeated id only; an id with no row passes, and FindCommandRow then answers
// nullptr for it.
constexpr bool IdsAreUnique()
{
    for (size_t i = 0; i < std::size(kRows); ++i)
        for (size_t j = i + 1; j < std::size(kRows); ++j)
            if (kRows[i].id == kRows[j].id)
                return false;
    return true;
}
static_assert(IdsAreUnique(), "two rows of one command id");

// The first test makes Core and a run hook go together both ways; the second asks a state hook of
// each row that can be run, as RunCommandRow leaves the state check to its caller. AutoGet is Core
// with both hooks: true != true is false, and so is the second half, so it passes. Reconnect is
// Gui with a state hook alone: false != false is false and it passes too. A Core row with nullptr
// for run gives true != false and fails the build.
constexpr bool HooksMatchRunner()
{
    for (const SCommandRow& row : kRows)
        if ((row.runner == R::Core) != (row.run != nullptr) || (row.run != nullptr && row.getState == nullptr))
            return false;
    return true;
}
static_assert(HooksMatchRunner(), "a Core row has a Run and a GetState hook, any other row no Run hook");

}  // namespace

std::span<const SCommandRow> CommandRows()
{
    // The table has static storage, so the span and pointers to its rows stay valid for the whole
    // run.
    return kRows;
}

// Gives a pointer into the table, which the caller must not delete. The search is linear, and
// since ids are unique the first match is the only one.
const SCommandRow* FindCommandRow(ECommandId id)
{
    // The reference matters: with a copy as loop variable, &row would point at a local that ends
    // with the iteration.
    for (const SCommandRow& row : kRows)
        if (row.id == id)
            return &row;
    return nullptr;
}

const SCommandRow* FindCommandRow(int number)
{
    // The cast also picks the overload. Passing the int itself would match this function again and
    // recurse without end. A number that belongs to no row goes through the same search and comes
    // back as nullptr.
    return FindCommandRow(static_cast<ECommandId>(number));
}

// Returns string literals, so nobody frees the result. The names are spelled by hand and do not
// depend on the table: renaming an enumerator leaves its text as it was until that is changed too.
const char* CommandName(ECommandId id)
{
    // Every id is named here: the compiler's switch check finds one left out.
    switch (id) {
    case I::FileNew: return "FileNew";
    case I::FileOpen: return "FileOpen";
    case I::FileClose: return "FileClose";
    case I::FileSave: return "FileSave";
    case I::FileSaveAs: return "FileSaveAs";
    case I::FilePrintSetup: return "FilePrintSetup";
    case I::FilePrint: return "FilePrint";
    case I::FilePrintPreview: return "FilePrintPreview";
    case I::EditCopy: return "EditCopy";
    case I::EditCut: return "EditCut";
    case I::EditPaste: return "EditPaste";
    case I::EditUndo: return "EditUndo";
    case I::AppAbout: return "AppAbout";
    case I::AppExit: return "AppExit";
    case I::NextPane: return "NextPane";
    case I::PrevPane: return "PrevPane";
    case I::ViewToolbar: return "ViewToolbar";
    case I::ViewStatusBar: return "ViewStatusBar";
    case I::StartRecording: return "StartRecording";
    case I::StopRecording: return "StopRecording";
    case I::DeletePackets: return "DeletePackets";
    case I::Get100: return "Get100";
    case I::NewRecording: return "NewRecording";
    case I::GetUntilTrigger: return "GetUntilTrigger";
    case I::GetAll: return "GetAll";
    case I::TransactionAnalysis: return "TransactionAnalysis";
    case I::AutoGet: return "AutoGet";
    case I::Reconnect: return "Reconnect";
    case I::NewAddressFilter: return "NewAddressFilter";
    case I::FilterGroup: return "FilterGroup";
    case I::DeleteFilter: return "DeleteFilter";
    case I::ModifyFilter: return "ModifyFilter";
    case I::NewNvFilter: return "NewNvFilter";
    case I::ActivateFilters: return "ActivateFilters";
    case I::DeactivateFilters: return "DeactivateFilters";
    case I::Filters: return "Filters";
    case I::ShowHex: return "ShowHex";
    case I::ShowAddress: return "ShowAddress";
    case I::ShowData: return "ShowData";
    case I::ShowTrigger: return "ShowTrigger";
    case I::Find: return "Find";
    case I::FindNext: return "FindNext";
    case I::NextPage: return "NextPage";
    case I::PrevPage: return "PrevPage";
    case I::ShowSelection: return "ShowSelection";
    case I::GetUntilFind: return "GetUntilFind";
    case I::SaveAsText: return "SaveAsText";
    case I::PrintToTextfile: return "PrintToTextfile";
    case I::FollowPackets: return "FollowPackets";
    case I::ScanNetwork: return "ScanNetwork";
    case I::ConsistencyReport: return "ConsistencyReport";
    case I::ClearReport: return "ClearReport";
    case I::AnalyzerNode: return "AnalyzerNode";
    case I::Options: return "Options";
    case I::NvBrowser: return "NvBrowser";
    case I::NodeInfo: return "NodeInfo";
    case I::DomainList: return "DomainList";
    case I::Technical: return "Technical";
    case I::SelfDocumentation: return "SelfDocumentation";
    case I::WindowPackets: return "WindowPackets";
    case I::WindowNodeText: return "WindowNodeText";
    case I::WindowReport: return "WindowReport";
    case I::WindowNodes: return "WindowNodes";
    case I::WindowBrowser: return "WindowBrowser";
    case I::ViewAnalyzerBar: return "ViewAnalyzerBar";
    case I::WindowStatistics: return "WindowStatistics";
    case I::WindowTransactions: return "WindowTransactions";
    case I::WindowTrends: return "WindowTrends";
    case I::ShowTrend: return "ShowTrend";
    case I::ExportPcap: return "ExportPcap";
    case I::ImportPcap: return "ImportPcap";
    case I::BrowserWink: return "BrowserWink";
    case I::BrowserReset: return "BrowserReset";
    case I::BrowserClearStatus: return "BrowserClearStatus";
    case I::BrowserShowStatus: return "BrowserShowStatus";
    case I::BrowserWriteLocation: return "BrowserWriteLocation";
    case I::BrowserSetOnline: return "BrowserSetOnline";
    case I::BrowserSetOffline: return "BrowserSetOffline";
    case I::BrowserClearF1FE: return "BrowserClearF1FE";
    case I::BrowserLevelAnalysis: return "BrowserLevelAnalysis";
    case I::BrowserSetValue: return "BrowserSetValue";
    case I::BrowserRebuild: return "BrowserRebuild";
    case I::BrowserAddAddressFilter: return "BrowserAddAddressFilter";
    case I::BrowserModifyFilter: return "BrowserModifyFilter";
    case I::BrowserRemoveFilter: return "BrowserRemoveFilter";
    case I::BrowserAddNvFilter: return "BrowserAddNvFilter";
    case I::BrowserAddFilter: return "BrowserAddFilter";
    }
    // Taken only by a value that matches no case, for instance a plain number cast to ECommandId.
    // The return stands behind the switch because a default label would quiet the compiler's check
    // for missing ids.
    return nullptr;
}

std::string CommandStatusText(const SCommandRow& row)
{
    const std::string prompt = row.prompt;
    // Without a line break find gives npos and substr then keeps the whole text, so "Save packets
    // to textfile" comes back unchanged. For "Create a new document\nNew" find gives 21, and the
    // 21 characters before the break remain.
    return prompt.substr(0, prompt.find('\n'));
}

// Tries two sources in order: the part of the prompt behind the first line break, and only when
// there is no break at all the menu text. StartRecording, whose prompt has no break, gets its menu
// label "Start Recording".
std::string CommandToolTip(const SCommandRow& row)
{
    const std::string prompt = row.prompt;
    const size_t nl = prompt.find('\n');
    if (nl != std::string::npos) {
        std::string tip = prompt.substr(nl + 1);
        const size_t first = tip.find_first_not_of(" \t\r\n");
        const size_t last = tip.find_last_not_of(" \t\r\n");
        // Cuts white space at both ends, which the NextPage row needs: its tip is "Next page "
        // with a trailing blank, first is 0 and last is 8, so 9 characters stay. A tip that is
        // empty or blank gives npos for first, and the empty string is returned without falling
        // back to the menu text. The test must come before substr, which throws on npos as a
        // start.
        return first == std::string::npos ? std::string() : tip.substr(first, last - first + 1);
    }
    std::string text = row.menuText;
    // A tab in a menu text starts the key text, as in "E&xit\tAlt+F4", and the tool tip leaves it
    // out. With no tab find gives npos and the text stays whole.
    text = text.substr(0, text.find('\t'));
    std::string tip;
    // The '&' marks the menu's access key and is dropped wherever it stands: "Save as &Text..."
    // becomes "Save as Text...", with its dots kept.
    for (char c : text)
        if (c != '&')
            tip += c;
    return tip;
}

// Asks nothing of the runner, so a Gui row with a state hook, such as ScanNetwork, gets a real
// answer here, whereas a row without a hook gives the default state whatever its runner.
CCommandState GetCommandRowState(const SCommandRow& row, CAppContext& context, CKuvDoc* doc, const SLinkState* link)
{
    // Only Document and Capture scopes demand a document here. An App row goes on with a null doc,
    // which AutoFetchState and ReconnectState never touch. View and Object rows have no state hook
    // in the table, so the first test ends them; one that is given a hook has to cope with a null
    // doc itself.
    if (!row.getState || (doc == nullptr && (row.scope == S::Document || row.scope == S::Capture)))
        return {};
    return row.getState(context, doc, row.id, link);
}

// Does not look at the row's state again, so a caller that skips GetCommandRowState reaches the
// hook even for a disabled command. False has three sources: no run hook, a missing document, or
// the hook's own answer. Reconnect shows the first: its row can be enabled and still returns false
// here.
bool RunCommandRow(const SCommandRow& row, CAppContext& context, CKuvDoc* doc, const CFetchProgress& progress)
{
    // Repeats the scope test of GetCommandRowState; a change to which scopes need a document has
    // to be made in both places, or a command could be enabled and then refused.
    if (!row.run || (doc == nullptr && (row.scope == S::Document || row.scope == S::Capture)))
        return false;
    return row.run(context, doc, row.id, progress);
}
