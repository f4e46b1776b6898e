#pragma once
// File > Import Wireshark Capture..., File > Export as Wireshark Capture... and
// Window > Statistics: what they do (their rows are in the command registry, their menu
// places in the frame's menus).

#include "core/base/command_id.h"

#include <QString>
#include <functional>

class CMainFrame;
class CMyChildWnd;
class CGuiDoc;

// File dialogs of these commands: (save?, caption, filter) -> path, empty when
// cancelled. Tests replace it to script the operator's choice.
using CFileChooser = std::function<QString(bool save, const QString& caption, const QString& filter)>;
CFileChooser& InterchangeFileChooser();

// Enabling of one of the commands; false for other ids.
bool IsInterchangeCommandEnabled(CMainFrame& frame, ECommandId id, bool& enabled);
// Runs one of the commands when it is enabled; false for other ids.
bool RunInterchangeCommand(CMainFrame& frame, ECommandId id);

// The Statistics window of the active document, created when it has none.
CMyChildWnd* ShowStatisticsWindow(CMainFrame& frame);
// Imports a pcap file as a new document (nullptr on failure, after telling why).
CGuiDoc* ImportPcapFile(CMainFrame& frame, const QString& path);
