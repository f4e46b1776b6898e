// The node list and the node text view: columns, sorting, Find, the current node and
// its context menu, the exports and printing.

#include "tests/gui/gui_fixture.h"

#include "core/capture/kuv_doc.h"
#include "gui/find/find_dlg.h"
#include "core/netmgmt/node_db.h"
#include "core/netmgmt/node_text.h"
#include "gui/nodes/node_list_view.h"
#include "gui/nodes/node_view.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>

namespace {

// Builds a node record by hand, in place of one fetched from a network, and returns the list's own
// entry, taken from the end because new nodes are appended. d must be 0 or 1, since 1 - d picks
// the other domain entry.
CNeuron* AddNode(CNeuronList& list, int last, const char* location, int d, int subnet, int node)
{
    // The low byte of last goes into byte 5 and the rest is added to byte 4, so IDs stay distinct
    // past 255: 3 gives 010203040503, and 1000 (0x3E8) gives 0102030408E8.
    const std::uint8_t identity[14] = {
        0x01, 0x02, 0x03, 0x04, static_cast<std::uint8_t>(0x05 + (last >> 8)), static_cast<std::uint8_t>(last),
        'P',  'R',  'G'};
    list.AddNeuron(identity);
    CNeuron* n = list.GetAt(list.GetCount() - 1);
    // The location field starts at offset 2 and takes at most six bytes; no terminator is written.
    std::memcpy(n->ConfigImage().data() + 2, location, std::min<std::size_t>(6, std::strlen(location)));
    std::uint8_t* e = n->DomainEntry(d);
    std::memset(e, 0, CNeuron::kDomainEntrySize);
    e[6] = static_cast<std::uint8_t>(subnet);
    // The node number shares its byte with the top bit, which is set here, so it must stay at 127
    // or below: node 3 is stored as 0x83.
    e[7] = static_cast<std::uint8_t>(0x80 | node);
    e[8] = 0;
    n->DomainEntry(1 - d)[8] = 0xFF;  // not in use
    return n;
}

}  // namespace

// Runs each test against a freshly started application whose dialogs are answered by hooks instead
// of a user. The hooks log message texts and suggested file names in m_boxes, pass other dialogs
// to m_script and return m_chosen as the picked file, so a test sets these up before it runs a
// command.
class TestNodes : public QObject {
    Q_OBJECT

private:
    CTestEnvironment m_env;
    std::unique_ptr<CKuvApp> m_app;
    // Borrowed from m_app and valid only until cleanup() destroys the application; init() fetches
    // it again.
    CGuiDoc* m_doc = nullptr;
    // Holds message box texts as they are and file name requests with the prefix "save|", in the
    // order they came.
    QStringList m_boxes;
    std::function<int(QDialog&)> m_script;
    QString m_chosen;

    CNeuronList& Nodes() { return m_doc->Doc().GetNodeList(); }
    bool Enabled(ECommandId id) { return m_app->MainFrame()->QueryCommand(id).enabled; }
    void Run(ECommandId id) { m_app->MainFrame()->RouteCommand(id); }
    // Runs a window command and returns the view it made active, or null if that view is of
    // another class, which is why callers check the result first.
    template <class View>
    View* Open(ECommandId id)
    {
        Run(id);
        return qobject_cast<View*>(m_app->MainFrame()->ActiveView());
    }
    // Reads the rows from top to bottom as shown, so comparing the result checks the sort order as
    // well as the texts.
    QStringList Column(CNodeListView& view, int c)
    {
        QStringList texts;
        for (int i = 0; i < view.topLevelItemCount(); ++i)
            texts << view.topLevelItem(i)->text(c);
        return texts;
    }
    static void Shot(QWidget& widget, const char* name) { SaveShot(widget, "QUINTAR_PRINT_DIR", name); }
    // Gives the row's present position, or -1 with nothing selected, so the number changes when a
    // sort moves the selected node.
    int SelectedRow(CNodeListView& view)
    {
        const auto items = view.selectedItems();
        return items.isEmpty() ? -1 : view.indexOfTopLevelItem(items.first());
    }

private slots:
    // Qt Test calls this before each test function and skips that function if a check in here
    // fails.
    void init()
    {
        m_app = StartApp(m_env);
        QVERIFY(m_app);
        m_doc = m_app->Documents().value(0);
        m_boxes.clear();
        m_script = nullptr;
        // Message boxes are caught first and answered with Ok, so m_script never sees one. Any
        // other dialog is rejected unless the test has set a script, so no dialog waits for input.
        m_app->m_execDialog = [this](QDialog& d) {
            if (auto* box = qobject_cast<QMessageBox*>(&d)) {
                m_boxes << box->text();
                return int(QMessageBox::Ok);
            }
            return m_script ? m_script(d) : int(QDialog::Rejected);
        };
        m_app->m_chooseText = [this](const QString& suggested) {
            m_boxes << "save|" + suggested;
            return m_chosen;
        };
        // The sort column belongs to the class rather than to one view, so a sort made in one test
        // would otherwise carry over into the next.
        CNodeListView::ResetSortColumn();
    }
    void cleanup() { m_app.reset(); }

    void columnsSortingAndFind()
    {
        // Insertion order, location order and address order all differ for these three nodes, so
        // each check below can tell which order is in force.
        AddNode(Nodes(), 3, "BETA", 0, 5, 3);
        AddNode(Nodes(), 1, "alpha", 0, 12, 1);
        AddNode(Nodes(), 2, "GAMMA", 1, 77, 9);  // only domain entry 1
        auto* view = Open<CNodeListView>(ECommandId::WindowNodes);
        QVERIFY(view);
        QCOMPARE(view->topLevelItemCount(), 3);
        QCOMPARE(Column(*view, 0), (QStringList{"010203040503", "010203040501", "010203040502"}));
        // The subnet is padded to three places, which makes text order agree with number order: "
        // 5/3" comes before " 12/1".
        QCOMPARE(view->topLevelItem(0)->text(3), QString("  5/3"));
        QCOMPARE(view->topLevelItem(2)->text(3), QString());
        QCOMPARE(view->topLevelItem(2)->text(4), QString(" 77/9"));

        if (qEnvironmentVariableIsSet("QUINTAR_PRINT_DIR")) {
            m_app->MainFrame()->resize(1000, 500);
            QApplication::processEvents();
            m_app->MainFrame()->grab().save(qEnvironmentVariable("QUINTAR_PRINT_DIR") + "/node_list.png");
        }
        view->SortByColumn(2);  // Location: ascending, no regard to case
        QCOMPARE(Column(*view, 2), (QStringList{"alpha", "BETA", "GAMMA"}));
        // Sorting by the same column again reverses the direction, and a third call brings back
        // ascending order.
        view->SortByColumn(2);
        QCOMPARE(Column(*view, 2), (QStringList{"GAMMA", "BETA", "alpha"}));
        view->SortByColumn(2);
        QCOMPARE(Column(*view, 2), (QStringList{"alpha", "BETA", "GAMMA"}));
        view->SortByColumn(3);
        QCOMPARE(Column(*view, 2), (QStringList{"GAMMA", "BETA", "alpha"}));  // no entry 0 sorts first
        // An update rebuilds in the order of the last sort, with the selection where it was.
        view->setCurrentItem(view->topLevelItem(1));
        view->topLevelItem(1)->setSelected(true);
        // Hint 0 rebuilds the rows, so the old items must not be used afterwards; the checks below
        // look everything up again.
        m_doc->Doc().UpdateAllViews(0);
        QCOMPARE(Column(*view, 2), (QStringList{"GAMMA", "BETA", "alpha"}));
        QCOMPARE(SelectedRow(*view), 1);
        m_doc->Doc().UpdateAllViews(3);  // the fetch hint of Auto Get leaves the list alone
        QCOMPARE(SelectedRow(*view), 1);
        AddNode(Nodes(), 4, "ALPHA2", 0, 4, 2);
        m_doc->Doc().UpdateAllViews(kHintNodeDatabase);  // the new node takes its sorted place
        QCOMPARE(Column(*view, 2), (QStringList{"GAMMA", "ALPHA2", "BETA", "alpha"}));
        // The selection follows the node and not the row number: BETA moves from row 1 to row 2
        // when ALPHA2, with subnet 4, is placed before it.
        QCOMPARE(Column(*view, 2).at(SelectedRow(*view)), QString("BETA"));
        // Both the selection and the current item are cleared, so that the search below starts
        // from the top row.
        view->clearSelection();
        view->setCurrentItem(nullptr);

        // Find: the text of the "Find" dialog, case-sensitive, from the row after the selection.
        QVERIFY(!Enabled(ECommandId::FindNext));
        // The script stands in for running the dialog: it fills in the text, presses Find so that
        // the dialog's own handler runs, and returns the result code itself.
        m_script = [](QDialog& d) {
            auto* find = qobject_cast<CFindTextDlg*>(&d);
            if (!find)
                return int(QDialog::Rejected);
            find->TextEdit()->setText("gamma");
            find->FindButton()->click();  // upper case on Find
            return int(QDialog::Accepted);
        };
        Run(ECommandId::Find);
        QCOMPARE(view->SearchText(), QString("GAMMA"));
        QCOMPARE(SelectedRow(*view), 0);
        Run(ECommandId::FindNext);  // only in the selected row: found after a full pass
        QCOMPARE(SelectedRow(*view), 0);
        QVERIFY(m_boxes.isEmpty());
        view->SetSearchText(" 77/9");  // only in the Domain 1 column
        Run(ECommandId::FindNext);
        // The selected GAMMA row does show this text under Domain 1, so the message proves that
        // Find leaves that column out. The failed search also drops the selection.
        QCOMPARE(m_boxes, QStringList{"Cannot find the string ' 77/9'."});
        QCOMPARE(SelectedRow(*view), -1);
    }

    void columnsShowTheirLongestTextsWholeOnOneBaseline()
    {
        // a standard program ID shows as 16 hexadecimal digits
        const std::uint8_t identity[14] = {0x04, 0x12, 0x34, 0x56, 0x78, 0xDD, 0x80,
                                           0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD};
        // The first six bytes are the node ID and the other eight the program ID, 80 followed by
        // seven times DD, which gives the 16 digits expected below.
        Nodes().AddNeuron(identity);
        CNeuron* n = Nodes().GetAt(0);
        // Six wide letters fill the location field, and 255/127 below is the longest address the
        // entry can hold, so each column is measured near its worst case.
        std::memcpy(n->ConfigImage().data() + 2, "WWWWWW", 6);
        std::uint8_t* e = n->DomainEntry(0);
        e[6] = 255;
        e[7] = 0x80 | 127;
        e[8] = 0;
        n->DomainEntry(1)[8] = 0xFF;
        auto* view = Open<CNodeListView>(ECommandId::WindowNodes);
        QVERIFY(view);
        view->resize(1000, 300);
        view->show();
        // The layout has to be settled before widths and item rectangles are read.
        QApplication::processEvents();
        QTreeWidgetItem* row = view->topLevelItem(0);
        QCOMPARE(row->text(1), QString("80DDDDDDDDDDDDDD"));
        const QFontMetrics cells(view->font());
        const QFontMetrics heading(view->header()->font());
        for (int c = 0; c < 5; ++c) {
            QVERIFY2(view->columnWidth(c) >= CNodeListView::MinimumColumnWidth(c), qPrintable(QString::number(c)));
            // Headings and cells are measured with their own fonts, since the two may differ.
            QVERIFY2(heading.horizontalAdvance(view->headerItem()->text(c)) < view->columnWidth(c),
                     qPrintable(view->headerItem()->text(c)));
            // Only the first column carries an icon, which takes its width away from the text.
            const int icon = c == 0 ? view->iconSize().width() : 0;
            QVERIFY2(icon + cells.horizontalAdvance(row->text(c)) + 8 <=
                         view->visualRect(view->model()->index(0, c)).width(),
                     qPrintable(row->text(c)));
            // the centred columns share the rows' vertical centre, as the others do
            QCOMPARE(int(Qt::Alignment(row->textAlignment(c)) & Qt::AlignVertical_Mask),
                     c >= 3 ? int(Qt::AlignVCenter) : 0);
        }
        Shot(*m_app->MainFrame(), "node_list_columns.png");
    }

    void currentNodeContextMenuAndSelfDocumentation()
    {
        CNeuron* a = AddNode(Nodes(), 1, "HALL", 0, 1, 5);
        a->SetSelfDoc("&1.2@0Temperature");
        AddNode(Nodes(), 2, "ROOF", 0, 1, 6);
        auto* view = Open<CNodeListView>(ECommandId::WindowNodes);
        QVERIFY(view);
        view->resize(600, 300);
        view->show();
        QApplication::processEvents();
        // The list is open but no row has been clicked, so there is no current node for the
        // command to work on.
        QVERIFY(!Enabled(ECommandId::SelfDocumentation));
        // This rectangle is in viewport coordinates and is used again for a later click, so the
        // view must keep its size and scroll position until then.
        const QRect row0 = view->visualItemRect(view->topLevelItem(0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row0.center());
        QCOMPARE(m_doc->Doc().GetCurrentNode(), a);
        QVERIFY(Enabled(ECommandId::SelfDocumentation));
        QMenu* menu = view->ContextMenu();
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text();
        QCOMPARE(texts, (QStringList{"&Self Documentation", "Node &Info ...", "NV &Browser ...", "&Technical ..."}));
        // Brings the actions up to date with the current node before the state of the menu entry
        // is read.
        m_app->MainFrame()->UpdateCommandUI();
        QVERIFY(menu->actions()[0]->isEnabled());
        QString title, text;
        // The title and text are copied out while the dialog exists. If a different dialog came
        // up, both strings would stay empty and the comparisons below would fail.
        m_script = [&](QDialog& d) {
            if (auto* doc = qobject_cast<CSelfDocDlg*>(&d)) {
                title = doc->windowTitle();
                text = doc->TextBox()->toPlainText();
            }
            return int(QDialog::Accepted);
        };
        Run(ECommandId::SelfDocumentation);
        QCOMPARE(title, QString("Self-documentation of node 010203040501"));
        QCOMPARE(text, QString("&1.2@0Temperature"));
        // Activating the packet window forgets the current node; the node list keeps it.
        Run(ECommandId::WindowPackets);
        QCOMPARE(m_doc->Doc().GetCurrentNode(), nullptr);
        QVERIFY(!Enabled(ECommandId::SelfDocumentation));
        Run(ECommandId::WindowNodes);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row0.center());
        QCOMPARE(m_doc->Doc().GetCurrentNode(), a);
        Run(ECommandId::WindowBrowser);
        // Unlike the packet window, the browser window leaves the current node set when it is
        // activated.
        QCOMPARE(m_doc->Doc().GetCurrentNode(), a);
        Run(ECommandId::WindowNodes);
        // Off the rows: no current node.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(10, view->viewport()->height() - 3));
        // Two rows do not fill a view 300 pixels high, so a click 3 pixels above the lower edge
        // lands below the last row.
        QCOMPARE(m_doc->Doc().GetCurrentNode(), nullptr);
        QVERIFY(!Enabled(ECommandId::SelfDocumentation));
    }

    void printCommandsOfTheListViews()
    {
        // Each printing view: Print and Print Preview open their dialogs at once, Print to
        // Textfile waits for something to write.
        const struct {
            ECommandId window;
            const char* view;
        } views[] = {{ECommandId::WindowNodes, "CNodeListView"},
                     {ECommandId::WindowNodeText, "CNodeView"},
                     {ECommandId::WindowReport, "CLogView"}};
        QStringList dialogs;
        // Logs the class of each dialog and rejects it, so nothing is printed.
        m_script = [&dialogs](QDialog& d) {
            dialogs << d.metaObject()->className();
            return int(QDialog::Rejected);
        };
        for (const auto& v : views) {
            Run(v.window);
            QWidget* active = m_app->MainFrame()->ActiveView();
            QVERIFY(active);
            QCOMPARE(active->metaObject()->className(), v.view);
            // The document has no nodes and no log text at this point, so there is nothing to
            // export.
            QVERIFY2(!Enabled(ECommandId::PrintToTextfile), v.view);
            QVERIFY2(Enabled(ECommandId::FilePrint), v.view);
            QVERIFY2(Enabled(ECommandId::FilePrintPreview), v.view);
            // Cleared for each view, so the comparison below covers this view's two dialogs only.
            dialogs.clear();
            Run(ECommandId::FilePrint);
            Run(ECommandId::FilePrintPreview);
            QCOMPARE(dialogs, QStringList({"QPrintDialog", "QPrintPreviewDialog"}));
        }
        QVERIFY(!m_boxes.join(' ').contains("save|"));
    }

    void exportsAndPrinting()
    {
        auto* list = Open<CNodeListView>(ECommandId::WindowNodes);
        QVERIFY(list);
        QVERIFY(!Enabled(ECommandId::PrintToTextfile));  // empty node list
        AddNode(Nodes(), 1, "HALL", 0, 5, 3)->SetUploadState(CNeuron::kUploadComplete);
        CNeuron* only1 = AddNode(Nodes(), 2, "ROOF", 1, 2, 7);
        // An unfinished upload state; the text view shows it as the leading 3 checked further
        // down.
        only1->SetUploadState(3);
        m_doc->Doc().UpdateAllViews(0);
        QVERIFY(Enabled(ECommandId::PrintToTextfile));
        m_chosen = m_env.Path("neurons.txt");
        Run(ECommandId::PrintToTextfile);
        QFile f(m_chosen);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray listText = f.readAll();
        f.close();
        const QList<QByteArray> lines = listText.split('\n');
        // Two lines, each ending in a line feed, split into three parts, the last one empty.
        QCOMPARE(lines.size(), 3);
        // The address comes straight after the name although it sits in domain entry 1. The
        // carriage return stays at the end because the split is at the line feed only.
        QCOMPARE(lines[1], QByteArray::fromStdString("010203040502\t" + only1->GetDisplayName() + "\t  2/7\t\r"));

        auto* text = Open<CNodeView>(ECommandId::WindowNodeText);
        QVERIFY(text);
        QVERIFY(m_boxes.contains("save|neurons.txt"));
        // m_chosen is unchanged, so this export replaces the list's file; the earlier close() lets
        // the same QFile be opened again for the new content.
        Run(ECommandId::PrintToTextfile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray viewText = f.readAll();
        f.close();
        QCOMPARE(viewText, QByteArray::fromStdString(NodeViewText(Nodes())));
        const QList<QByteArray> vlines = viewText.split('\n');
        QVERIFY(vlines[0].startsWith("    010203040501"));  // complete upload: blanks in 0-3
        QVERIFY(vlines[1].startsWith("3   010203040502"));
        QCOMPARE(vlines[1].indexOf("  2/7"), 45);

        // 2 x lines per page nodes: three pages, the last with the header only.
        QPrinter printer(QPrinter::HighResolution);
        // A fixed resolution and PDF output keep the page measurements independent of any
        // installed printer.
        printer.setResolution(300);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(qEnvironmentVariableIsSet("QUINTAR_PRINT_DIR")
                                      ? qEnvironmentVariable("QUINTAR_PRINT_DIR") + "/nodes.pdf"
                                      : m_env.Path("nodes.pdf"));
        if (qEnvironmentVariableIsSet("QUINTAR_PRINT_DIR")) {
            m_app->MainFrame()->resize(1000, 500);
            QApplication::processEvents();
            m_app->MainFrame()->grab().save(qEnvironmentVariable("QUINTAR_PRINT_DIR") + "/node_text.png");
        }
        QCOMPARE(text->PrintPages(printer), 1);
        int lpp = 0;
        // Adds nodes one by one until a second page appears, which finds the page capacity without
        // assuming a font or paper size. If 60 nodes fill a page, 59 give one page and 60 give
        // two. The limit of 500 ends the loop should the count never change.
        while (text->PrintPages(printer) == 1 && lpp < 500) {
            // The remainder keeps node numbers between 1 and 100, within the seven bits AddNode()
            // has for them.
            AddNode(Nodes(), 10 + lpp, "X", 0, 1, 1 + lpp % 100);
            ++lpp;
        }
        const int perPage = Nodes().GetCount();  // a full page: a second one with the header follows
        // Doubles the list to exactly two full pages. IDs start at 1000, above the 509 that the
        // loop before can reach at most, so none is repeated.
        for (int n = 0; Nodes().GetCount() < 2 * perPage; ++n)
            AddNode(Nodes(), 1000 + n, "Y", 0, 1, 1);
        // The list view's rows have to match the enlarged node list before both views are printed;
        // both must then break pages after the same number of nodes.
        m_doc->Doc().UpdateAllViews(0);
        QCOMPARE(text->PrintPages(printer), 3);
        QCOMPARE(list->PrintPages(printer), 3);
    }
};

// Supplies main(), creates the QApplication that widgets need and runs the private slots as tests,
// with init() and cleanup() around each one.
QTEST_MAIN(TestNodes)
#include "test_gui_nodes.moc"
