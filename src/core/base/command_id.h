#pragma once
// Every command id of the application, with the numbers the menus, the accelerators and
// the stored settings have always used. core/app/command_registry.h gives each one its
// row: menu text, accelerator, prompt and the core's enabling and running hooks.

#include <cstdint>

enum class ECommandId : int32_t {
    // Application and framework
    FileNew = 57600,
    FileOpen = 57601,
    FileClose = 57602,
    FileSave = 57603,
    FileSaveAs = 57604,
    FilePrintSetup = 57606,
    FilePrint = 57607,
    FilePrintPreview = 57609,
    EditCopy = 57634,
    EditCut = 57635,
    EditPaste = 57637,
    EditUndo = 57643,
    AppAbout = 57664,
    AppExit = 57665,
    NextPane = 57680,
    PrevPane = 57681,
    ViewToolbar = 59392,
    ViewStatusBar = 59393,
    // Capture
    StartRecording = 32770,
    StopRecording = 32771,
    DeletePackets = 32808,
    Get100 = 32811,
    NewRecording = 32812,
    GetUntilTrigger = 32817,
    GetAll = 32820,
    TransactionAnalysis = 32830,
    AutoGet = 32831,
    Reconnect = 32898,
    // Filters
    NewAddressFilter = 32773,
    FilterGroup = 32797,
    DeleteFilter = 32798,
    ModifyFilter = 32799,
    NewNvFilter = 32802,
    ActivateFilters = 32809,
    DeactivateFilters = 32810,
    Filters = 32839,
    // Packet view
    ShowHex = 32781,
    ShowAddress = 32782,
    ShowData = 32795,
    ShowTrigger = 32813,
    Find = 32815,
    FindNext = 32816,
    NextPage = 32818,
    PrevPage = 32819,
    ShowSelection = 32822,
    GetUntilFind = 32823,
    SaveAsText = 32824,
    PrintToTextfile = 32829,
    FollowPackets = 32899,
    // Network, analyzer and report
    ScanNetwork = 32786,
    ConsistencyReport = 32804,
    ClearReport = 32805,
    AnalyzerNode = 32821,
    Options = 32872,
    // Info
    NvBrowser = 32796,
    NodeInfo = 32801,
    DomainList = 32803,
    Technical = 32827,
    SelfDocumentation = 32834,
    // Window
    WindowPackets = 32788,
    WindowNodeText = 32789,
    WindowReport = 32790,
    WindowNodes = 32832,
    WindowBrowser = 32852,
    ViewAnalyzerBar = 32871,
    WindowStatistics = 32892,
    WindowTransactions = 32895,
    WindowTrends = 32896,
    ShowTrend = 32897,  // an NV's context menu (object browser, NV browser)
    // Interchange
    ExportPcap = 32890,
    ImportPcap = 32891,
    // The object browser's context menus (run by the selected object)
    BrowserWink = 32853,
    BrowserReset = 32854,
    BrowserClearStatus = 32855,
    BrowserShowStatus = 32856,
    BrowserWriteLocation = 32857,
    BrowserSetOnline = 32858,
    BrowserSetOffline = 32859,
    BrowserClearF1FE = 32860,
    BrowserLevelAnalysis = 32861,
    BrowserSetValue = 32862,
    BrowserRebuild = 32863,
    BrowserAddAddressFilter = 32864,
    BrowserModifyFilter = 32865,
    BrowserRemoveFilter = 32866,
    BrowserAddNvFilter = 32867,
    BrowserAddFilter = 32868,
};

// Enabling and check state of a command.
struct CCommandState {
    bool enabled = false;
    bool checked = false;
};

// The number of an id (QAction data, object names, the recent-file entries).
constexpr int CommandNumber(ECommandId id)
{
    return static_cast<int>(id);
}

// The object browser's commands form one range.
constexpr bool IsBrowserCommand(ECommandId id)
{
    return CommandNumber(id) >= CommandNumber(ECommandId::BrowserWink) &&
           CommandNumber(id) <= CommandNumber(ECommandId::BrowserAddFilter);
}
