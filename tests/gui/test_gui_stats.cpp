// The Statistics window and the Wireshark capture commands: menu entries and enabling,
// the window following its document's packets, CSV export, export and import of pcap
// files, and the message for a file that is not a capture.
#include "tests/gui/gui_fixture.h"

#include "core/capture/kuv_doc.h"
#include "gui/device/welcome_dlg.h"
#include "gui/interchange/interchange_commands.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"
#include "gui/stats/stats_view.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTableWidget>
#include <QTest>

// Runs the real application object through its statistics and capture commands, with a new
// instance for each test slot. init replaces the two places where the program would wait for a
// user: m_execDialog answers dialogs and InterchangeFileChooser hands back m_chosen. A slot
// therefore sets m_chosen before it runs a command that needs a path, and reads m_messages
// afterwards for the boxes that came up. QtTest calls init and cleanup around each slot, so
// documents and windows do not carry over, while m_env and m_chosen do.
class TestStats : public QObject {
    Q_OBJECT
private:
    CTestEnvironment m_env;
    std::unique_ptr<CKuvApp> m_app;
    QStringList m_messages;
    // The path the stubbed chooser returns, for opening and saving alike. init does not reset it,
    // so a slot that reaches the chooser has to set it first.
    QString m_chosen;

    CMainFrame& Frame() { return *m_app->MainFrame(); }

    // Reads the menus as they are at the moment of the call, so two calls differ when a window was
    // closed in between. The title is compared with its ampersand, and an unknown title gives an
    // empty list.
    QStringList MenuTexts(const QString& title)
    {
        QStringList texts;
        for (QMenu* m : Frame().TopMenus())
            if (m->title() == title)
                for (QAction* a : m->actions())
                    texts << a->text();
        return texts;
    }

private slots:
    void init()
    {
        // The test object outlives its slots; without this, boxes of an earlier slot would count
        // in m_messages.size().
        m_messages.clear();
        m_app = std::make_unique<CKuvApp>();
        // In place before InitInstance, so a dialog raised during the start is answered instead of
        // blocking the run. The welcome dialog gets the first device; other dialogs are accepted,
        // and message boxes leave their text in m_messages.
        m_app->m_execDialog = [this](QDialog& d) {
            if (auto* welcome = qobject_cast<CWelcomeDlg*>(&d)) {
                welcome->DeviceCombo()->setCurrentIndex(0);
                welcome->accept();
                return static_cast<int>(QDialog::Accepted);
            }
            if (auto* box = qobject_cast<QMessageBox*>(&d))
                m_messages << box->text();
            return static_cast<int>(QDialog::Accepted);
        };
        CStartOptions options;
        options.profilePath = m_env.ProfilePath();
        options.showAbout = false;
        QVERIFY(m_app->InitInstance(options));
        // The lambda reads m_chosen when the chooser is called, not now, so a slot can change the
        // path between two commands.
        InterchangeFileChooser() = [this](bool, const QString&, const QString&) { return m_chosen; };
    }

    // QtTest calls this after a failed slot as well, since a failing QVERIFY just returns from the
    // slot.
    void cleanup() { ExitApp(m_app); }

    void menusCarryTheCommands()
    {
        QVERIFY(MenuTexts("&File").contains("&Import Wireshark Capture..."));
        QVERIFY(MenuTexts("&File").contains("&Export as Wireshark Capture..."));
        QVERIFY(MenuTexts("&Window").contains("St&atistics"));
        // the entries added to the menus, and those they sit beside, each have a letter of
        // their own in their menu
        const struct {
            const char* menu;
            const char* entry;
        } own[] = {{"&File", "&Import Wireshark Capture..."},
                   {"&File", "&Export as Wireshark Capture..."},
                   {"&File", "E&xit\tAlt+F4"},
                   {"&File", "&Close"},
                   {"&Window", "St&atistics"},
                   {"&Window", "Node Te&xt"},
                   {"&Window", "&Toolbars"}};
        // Gives the lower-case letter after the first ampersand, or a null QChar without one.
        // "&Export as..." gives e and "E&xit" gives x, so the two do not collide.
        const auto letter = [](const QString& text) {
            const qsizetype amp = text.indexOf('&');
            return amp >= 0 && amp + 1 < text.size() ? text.at(amp + 1).toLower() : QChar();
        };
        for (const auto& o : own) {
            const QStringList texts = MenuTexts(o.menu);
            QVERIFY2(texts.contains(o.entry), o.entry);
            // The entry is in texts itself, so it counts once and 1 means unshared. An entry
            // without a letter would reach 0 and fail as well.
            int sharing = 0;
            for (const QString& t : texts)
                sharing += !letter(t).isNull() && letter(t) == letter(o.entry);
            QVERIFY2(sharing == 1, o.entry);
        }
        bool enabled = false;
        QVERIFY(IsInterchangeCommandEnabled(Frame(), ECommandId::WindowStatistics, enabled));
        QVERIFY(enabled);
        // without a document window only the import is left
        Frame().ActiveFrame()->close();
        QVERIFY(!Frame().ActiveDocument());
        QVERIFY(MenuTexts("&File").contains("&Import Wireshark Capture..."));
        QVERIFY(!MenuTexts("&File").contains("&Export as Wireshark Capture..."));
        // enabled is still true from the statistics query above, so the false checked next has to
        // come from this call.
        IsInterchangeCommandEnabled(Frame(), ECommandId::ExportPcap, enabled);
        QVERIFY(!enabled);
        // True says that the command was recognised, not that it did something.
        QVERIFY(RunInterchangeCommand(Frame(), ECommandId::WindowStatistics));  // disabled: nothing
        QVERIFY(!Frame().ActiveFrame());
    }

    void windowFollowsThePackets()
    {
        CGuiDoc* doc = Frame().ActiveDocument();
        QVERIFY(doc);
        FillDocument(doc->Doc(), 5);
        doc->Doc().UpdateAllViews(3);
        // Opened after the first five packets went in, so the summary has to be built from what
        // the document already holds. The later count of 8 tests the other path, the update of an
        // open window.
        QVERIFY(RunInterchangeCommand(Frame(), ECommandId::WindowStatistics));
        CMyChildWnd* child = Frame().ActiveFrame();
        QVERIFY(child);
        QCOMPARE(child->windowTitle(), QString("Statistics - Untitled"));
        QVERIFY(child->testAttribute(Qt::WA_SetWindowIcon));  // the program's own, not the style's
        auto* view = qobject_cast<CStatsView*>(child->widget());
        QVERIFY(view);
        auto* summary = view->findChild<QLabel*>("statsSummary");
        QVERIFY(summary->text().startsWith("5 packets (5 good"));
        auto* sources = view->findChild<QTableWidget*>("sourceTable");
        QVERIFY(sources->rowCount() >= 1);
        // One chart point for each bucket; the cast gives QCOMPARE two operands of the same type.
        QCOMPARE(static_cast<size_t>(view->RateSeries()->count()), view->Stats().GetBuckets().size());

        // packets arriving update the window
        FillDocument(doc->Doc(), 3);
        doc->Doc().UpdateAllViews(3);
        QVERIFY(summary->text().startsWith("8 packets"));
        // Column 1 holds the packets of each service. The rows must add up to 5 + 3 = 8, so a
        // packet missing from the table or counted twice shows here.
        int total = 0;
        auto* services = view->findChild<QTableWidget*>("serviceTable");
        for (int r = 0; r < services->rowCount(); ++r)
            total += services->item(r, 1)->text().toInt();
        QCOMPARE(total, 8);

        // the same window again, not a second one
        QCOMPARE(ShowStatisticsWindow(Frame()), child);

        // CSV
        QTemporaryDir dir;
        // Given without an extension; the export has to add .csv, as the file opened below shows.
        m_chosen = dir.path() + "/stats";
        QVERIFY(view->ExportCsv());
        QFile csv(dir.path() + "/stats.csv");
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll().toStdString(), view->Stats().CsvText());
    }

    void exportAndImportPcap()
    {
        CGuiDoc* doc = Frame().ActiveDocument();
        FillDocument(doc->Doc(), 4);
        QTemporaryDir dir;
        m_chosen = dir.path() + "/trace";
        QVERIFY(RunInterchangeCommand(Frame(), ECommandId::ExportPcap));
        QVERIFY(QFile::exists(dir.path() + "/trace.pcap"));
        QVERIFY(m_messages.isEmpty());

        m_chosen = dir.path() + "/trace.pcap";
        QVERIFY(RunInterchangeCommand(Frame(), ECommandId::ImportPcap));
        QCOMPARE(m_app->Documents().size(), 2);
        CGuiDoc* imported = Frame().ActiveDocument();
        QVERIFY(imported != doc);
        // The four packets must survive the way out to pcap and back.
        QCOMPARE(imported->Doc().GetPacketList().GetCount(), size_t{4});
        QCOMPARE(Frame().ActiveFrame()->windowTitle(), QString("Packets - trace"));
        QVERIFY(imported->Doc().IsModified());

        // not a capture: told, no new document
        QFile text(dir.path() + "/notes.pcap");
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no capture here\n");
        // Closing flushes QFile's buffer; before that the import could find an empty file.
        text.close();
        m_chosen = text.fileName();
        QVERIFY(RunInterchangeCommand(Frame(), ECommandId::ImportPcap));
        // init emptied the list, so a count of 1 also proves that the successful import above
        // raised no box.
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.first().contains("notes.pcap"));
        QCOMPARE(m_app->Documents().size(), 2);
    }

    void closingTheDocumentTakesTheWindow()
    {
        QVERIFY(RunInterchangeCommand(Frame(), ECommandId::WindowStatistics));
        CGuiDoc* doc = Frame().ActiveDocument();
        // With the flag cleared there are no unsaved changes for the close to ask about.
        doc->Doc().SetModifiedFlag(false);
        // The command left the statistics window active. QPointer turns null when that window is
        // destroyed, where a plain pointer would dangle.
        QPointer<CMyChildWnd> child = Frame().ActiveFrame();
        QVERIFY(m_app->CloseDocument(*doc));
        // deleteLater waits for an event loop, which the slot does not run; this carries out the
        // pending deletions at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!child);
    }
};

QTEST_MAIN(TestStats)
#include "test_gui_stats.moc"
