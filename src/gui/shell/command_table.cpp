#include "gui/shell/command_table.h"

#include <QString>

namespace {

QList<QKeySequence> Keys(std::initializer_list<QKeySequence> keys)
{
    return QList<QKeySequence>(keys);
}

}  // namespace

const QList<CCommandDef>& CommandTable()
{
    using namespace cmd;
    using K = QKeySequence;
    static const QList<CCommandDef> table = {
        {FileNew, "&New", "Create a new document\nNew", Keys({K(Qt::CTRL | Qt::Key_N)}), "new"},
        {FileOpen, "&Open...", "Open an existing document\nOpen", Keys({K(Qt::CTRL | Qt::Key_O)}), "open"},
        {FileClose, "&Close", "Close the active document\nClose", {}, nullptr},
        {FileSave, "&Save", "Save the active document\nSave", Keys({K(Qt::CTRL | Qt::Key_S)}), "save"},
        {FileSaveAs, "Save &as...", "Save the active document with a new name\nSave As", {}, nullptr},
        {SaveAsText, "Save as &Text...", "Save packets to textfile", {}, nullptr},
        {FilePrint, "&Print", "Print the active document\nPrint", Keys({K(Qt::CTRL | Qt::Key_P)}), "print"},
        {FilePrintSetup, "Printer Set&up", "Change the printer and printing options\nPage Setup", {}, nullptr},
        {FilePrintPreview, "Print Pre&view", "Display full pages\nPrint Preview", {}, nullptr},
        {PrintToTextfile, "Print to Textfile...", "Output screen to file.txt", {}, nullptr},
        {AppExit, "E&xit\tAlt+F4", "Quit the application; prompts to save documents\nExit", {}, nullptr},
        {EditCut, "Cu&t", "Cut the selection and put it on the Clipboard\nCut",
         Keys({K(Qt::SHIFT | Qt::Key_Delete)}), "cut"},
        {EditCopy, "&Copy", "Copy the selection and put it on the Clipboard\nCopy",
         Keys({K(Qt::CTRL | Qt::Key_C), K(Qt::CTRL | Qt::Key_Insert)}), "copy"},
        {EditPaste, "&Paste", "Insert Clipboard contents\nPaste",
         Keys({K(Qt::CTRL | Qt::Key_V), K(Qt::SHIFT | Qt::Key_Insert)}), "paste"},
        {EditUndo, "&Undo", "Undo the last action\nUndo",
         Keys({K(Qt::CTRL | Qt::Key_Z), K(Qt::ALT | Qt::Key_Backspace)}), nullptr},
        {NextPane, "Next Pane", "Switch to the next window pane\nNext Pane", Keys({K(Qt::Key_F6)}), nullptr},
        {PrevPane, "Prev Pane", "Switch back to the previous window pane\nPrevious Pane",
         Keys({K(Qt::SHIFT | Qt::Key_F6)}), nullptr},
        {Find, "&Find...", "Find packet with selected properties", Keys({K(Qt::CTRL | Qt::Key_F)}), nullptr},
        {FindNext, "Find &Next", "Find next packet with selected properties", Keys({K(Qt::CTRL | Qt::Key_G)}),
         nullptr},
        {WindowPackets, "&Packets", "Show received packets", {}, nullptr},
        {WindowNodes, "&Nodes", "Show the node list", {}, nullptr},
        {WindowNodeText, "Node Te&xt", "Show known nodes", {}, nullptr},
        {WindowReport, "&Report", "Show the consistency report", {}, nullptr},
        {WindowBrowser, "&Browser", "Show the object browser", {}, nullptr},
        {WindowTransactions, "Transa&ctions", "Show every transaction with its retries, answers and outcome\nTransactions",
         {}, "transactions"},
        {WindowTrends, "Tr&ends", "Show the values of network variables over time\nTrends", {}, nullptr},
        {ShowTrend, "Show &Trend", "Show the values of this network variable over time", {}, nullptr},
        {ViewToolbar, "&Standard", "Show or hide the standard toolbar", {}, nullptr},
        {ViewAnalyzerBar, "&Analyzer", "Show or hide the analyzer toolbar", {}, nullptr},
        {ViewStatusBar, "&Status Bar", "Show or hide the status bar", {}, nullptr},
        {ShowAddress, "Message &Addr.", "Address information", {}, nullptr},
        {ShowData, "Message &Data", "Data of packet", {}, nullptr},
        {ShowHex, "&Hexadecimal", "Hexadecimal view", Keys({K(Qt::ALT | Qt::Key_H)}), nullptr},
        {DeletePackets, "De&lete Packets", "Delete all packets\nDelete packets", Keys({K(Qt::CTRL | Qt::Key_X)}),
         "delete"},
        {NextPage, "&Next Page", "Show next page of packets\nNext page ", {}, "nextpage"},
        {PrevPage, "&Prev Page", "Show prev page of packets\nPrevious page", {}, "prevpage"},
        {ShowTrigger, "Show &Trigger", "Show the trigger packet\nShow the trigger packet", {}, "trigger"},
        {ShowSelection, "Show &Selection", "Show the selected packet", {}, nullptr},
        {FollowPackets, "&Follow New Packets",
         "Select each newly fetched packet; off, the selected packet stays in view\nFollow new packets", {},
         "follow"},
        {ConsistencyReport, "Consistency &Report", "Do and show consistency check", {}, nullptr},
        {ClearReport, "&Clear Report", "Delete the report", {}, nullptr},
        {Get100, "Get &100 Packets", "Get 100 packets from the analyzer\nGet 100 packets", {}, "get100"},
        {GetAll, "Get all &Packets", "Get all packets from the analyzer\nGet all packets", {}, nullptr},
        {GetUntilTrigger, "Get until &Trigger", "Get the packets up to the trigger packet\nGet until trigger", {},
         "gettrigger"},
        {GetUntilFind, "Get until &Find", "Get until a packet with selected properties",
         Keys({K(Qt::ALT | Qt::Key_G)}), nullptr},
        {AutoGet, "&Auto Get Packets", "Get packets automatically every second\nAuto get packets",
         Keys({K(Qt::CTRL | Qt::Key_E)}), "autoget"},
        {StartRecording, "&Start Recording", "Start recording", Keys({K(Qt::Key_F5)}), nullptr},
        {NewRecording, "&New Recording", "Start recording (clear buffer)\nNew recording", {}, "record"},
        {StopRecording, "Sto&p Recording", "Stop recording\nStop recording", Keys({K(Qt::SHIFT | Qt::Key_F5)}),
         "stop"},
        {TransactionAnalysis, "Transaction Anal&ysis", "Record only failed transactions", {}, nullptr},
        {Reconnect, "&Reconnect", "Connect to the analyzer again after the connection was lost\nReconnect", {},
         nullptr},
        {ScanNetwork, "Scan Networ&k ...", "Get information from network\nScan network", Keys({K(Qt::Key_F7)}),
         "scan"},
        {AnalyzerNode, "Analyzer No&de ...", "Set Analyzer node address & domain",
         Keys({K(Qt::SHIFT | Qt::Key_F7)}), nullptr},
        {Options, "&Options", "Change the log file and connection settings\nOptions",
         Keys({K(Qt::ALT | Qt::Key_F7)}), nullptr},
        {ActivateFilters, "&Activate Filters", "Activate filters\nActivate filters", {}, "filteron"},
        {DeactivateFilters, "&Deactivate Filters", "Deactivate filters\nDeactivate filters", {}, "filteroff"},
        {FilterGroup, "Filter &Group ...", "Show actual filter definition", {}, nullptr},
        {NewNvFilter, "New &NV Filter ...", "Create a new NV filter", {}, nullptr},
        {NewAddressFilter, "New A&ddress Filter ...", "Create a new address filter", {}, nullptr},
        {ModifyFilter, "&Modify Filter ...", "Modify a filter", {}, nullptr},
        {DeleteFilter, "De&lete Filter ...", "Delete a filter", {}, nullptr},
        {Filters, "&Filters", "", {}, nullptr},
        {NodeInfo, "Node &Info ...", "Get information about nodes", {}, nullptr},
        {NvBrowser, "NV &Browser ...", "Show and set NV values", {}, nullptr},
        {DomainList, "&Domain List ...", "Show list of known domains", {}, nullptr},
        {Technical, "&Technical ...", "Technical info about a node", {}, nullptr},
        {SelfDocumentation, "&Self Documentation", "Show the self-documentation of the node", {}, nullptr},
        {AppAbout, "&About Analyzer...", "Show version number and check connection\nAbout", {}, "about"},
    };
    return table;
}

const CCommandDef* FindCommand(int id)
{
    for (const auto& def : CommandTable()) {
        if (def.id == id)
            return &def;
    }
    return nullptr;
}

QString PromptText(const CCommandDef& def)
{
    const QString prompt = QString::fromUtf8(def.prompt);
    const qsizetype nl = prompt.indexOf('\n');
    return nl < 0 ? prompt : prompt.left(nl);
}

QString ToolTipText(const CCommandDef& def)
{
    const QString prompt = QString::fromUtf8(def.prompt);
    const qsizetype nl = prompt.indexOf('\n');
    if (nl >= 0)
        return prompt.mid(nl + 1).trimmed();
    QString text = QString::fromUtf8(def.text);
    const qsizetype tab = text.indexOf('\t');
    if (tab >= 0)
        text.truncate(tab);
    return text.remove('&');
}
