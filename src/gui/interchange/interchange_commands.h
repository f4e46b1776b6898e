#pragma once
// File > Import Wireshark Capture..., File > Export as Wireshark Capture... and
// Window > Statistics: their actions, put into the frame's menus, and what they do.

#include <QString>
#include <functional>

class CMainFrame;
class CMyChildWnd;
class CGuiDoc;

namespace interchange_cmd {
enum : int {
    ExportPcap = 32890,
    ImportPcap = 32891,
    WindowStatistics = 32892,
};
}  // namespace interchange_cmd

// File dialogs of these commands: (save?, caption, filter) -> path, empty when
// cancelled. Tests replace it to script the operator's choice.
using CFileChooser = std::function<QString(bool save, const QString& caption, const QString& filter)>;
CFileChooser& InterchangeFileChooser();

// Creates the three actions and puts them into the File and Window menus of the frame.
void InstallInterchangeCommands(CMainFrame& frame);
// Enabling of one of the commands; false for other ids.
bool IsInterchangeCommandEnabled(CMainFrame& frame, int id, bool& enabled);
// Runs one of the commands when it is enabled; false for other ids.
bool RunInterchangeCommand(CMainFrame& frame, int id);

// The Statistics window of the active document, created when it has none.
CMyChildWnd* ShowStatisticsWindow(CMainFrame& frame);
// Imports a pcap file as a new document (nullptr on failure, after telling why).
CGuiDoc* ImportPcapFile(CMainFrame& frame, const QString& path);
