#pragma once
// The command ids of the application and their menu texts, keys and prompts.

#include <QKeySequence>
#include <QList>

namespace cmd {
enum : int {
    // Application and framework
    FileNew = 57600,
    FileOpen = 57601,
    FileClose = 57602,
    FileSave = 57603,
    FileSaveAs = 57604,
    FilePrintSetup = 57606,
    FilePrint = 57607,
    FilePrintPreview = 57609,
    AppAbout = 57664,
    AppExit = 57665,
    EditCopy = 57634,
    EditCut = 57635,
    EditPaste = 57637,
    EditUndo = 57643,
    NextPane = 57680,
    PrevPane = 57681,
    ViewToolbar = 59392,
    ViewStatusBar = 59393,
    // Window
    WindowPackets = 32788,
    WindowNodes = 32832,
    WindowReport = 32790,
    WindowBrowser = 32852,
    WindowNodeText = 32789,
    WindowTransactions = 32895,
    WindowTrends = 32896,
    ShowTrend = 32897,  // an NV's context menu (object browser, NV browser)
    ViewAnalyzerBar = 32871,
    // Packet view
    ShowAddress = 32782,
    ShowData = 32795,
    ShowHex = 32781,
    NextPage = 32818,
    PrevPage = 32819,
    ShowTrigger = 32813,
    ShowSelection = 32822,
    FollowPackets = 32899,
    Find = 32815,
    FindNext = 32816,
    GetUntilFind = 32823,
    SaveAsText = 32824,
    PrintToTextfile = 32829,
    // Capture
    Get100 = 32811,
    GetAll = 32820,
    GetUntilTrigger = 32817,
    DeletePackets = 32808,
    AutoGet = 32831,
    StartRecording = 32770,
    NewRecording = 32812,
    StopRecording = 32771,
    TransactionAnalysis = 32830,
    Reconnect = 32898,
    // Network and analyzer
    ScanNetwork = 32786,
    AnalyzerNode = 32821,
    Options = 32872,
    ConsistencyReport = 32804,
    ClearReport = 32805,
    // Filters
    ActivateFilters = 32809,
    DeactivateFilters = 32810,
    FilterGroup = 32797,
    NewNvFilter = 32802,
    NewAddressFilter = 32773,
    ModifyFilter = 32799,
    DeleteFilter = 32798,
    Filters = 32839,
    // Info
    NodeInfo = 32801,
    NvBrowser = 32796,
    DomainList = 32803,
    Technical = 32827,
    SelfDocumentation = 32834,
};
}  // namespace cmd

struct CCommandDef {
    int id;
    const char* text;    // menu text with its '&' (and '\t' key text where the menu shows one)
    const char* prompt;  // status-bar prompt, '\n', tool tip; may be empty
    QList<QKeySequence> keys;
    const char* icon;    // tool-bar icon name, or nullptr
};

const QList<CCommandDef>& CommandTable();
const CCommandDef* FindCommand(int id);

// The status-bar part and the tool-tip part of a prompt.
QString PromptText(const CCommandDef& def);
QString ToolTipText(const CCommandDef& def);
