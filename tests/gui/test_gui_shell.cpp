// The application shell: start-up, menus and their enabling, Window commands, titles,
// files, the Options dialog and the About box.

#include "tests/gui/gui_fixture.h"

#include "core/capture/kuv_doc.h"
#include "gui/device/connect_opt_dlg.h"
#include "gui/device/welcome_dlg.h"
#include "gui/packets/kuv_view.h"
#include "gui/shell/about_dlg.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"
#include "gui/shell/options_dlg.h"
#include "gui/shell/qt_profile.h"
#include "gui/shell/wait_progress.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <thread>

// Tests the shell from start-up to the About box by sending commands to the main frame and reading
// back windows, panes, stored settings and the calls counted by a fake link. Modal dialogs never
// wait for a user: the application passes them to m_execDialog, where each test inspects the
// dialog, works its controls and returns the result, and m_chooseFile stands in for the file
// dialogs in the same way. Most tests start an application into m_app, and cleanup() destroys it
// after each one. A few need no application and work on a dialog, a progress object or a profile
// alone. Handlers often capture locals by reference, so a test can change an answer between two
// commands.
class TestShell : public QObject {
    Q_OBJECT

private:
    CTestEnvironment m_env;
    // Empty until a test starts an application. The helpers below dereference it unchecked, so
    // they may be used only after a successful start.
    std::unique_ptr<CKuvApp> m_app;

    CMainFrame& Frame() { return *m_app->MainFrame(); }
    // Asks for the command's state at this moment. The QAction of the same command is brought up
    // to date at certain points only, such as the opening of a menu.
    bool Enabled(ECommandId id) { return Frame().QueryCommand(id).enabled; }
    bool Checked(ECommandId id) { return Frame().QueryCommand(id).checked; }
    // Follows the active window: after File New or a change of window the same call gives another
    // document. There must be an active document, since the pointer is not checked.
    CGuiDoc& Doc() { return *Frame().ActiveDocument(); }
    QStringList MenuTitles()
    {
        QStringList titles;
        for (QMenu* m : Frame().TopMenus())
            titles << m->title();
        return titles;
    }
    // Runs the Options command; script sees the shown dialog and ends it.
    void RunOptions(const std::function<void(COptionsDlg&)>& script)
    {
        // The script is copied into the handler, because the handler stays in m_execDialog after
        // this method returns and the reference parameter does not.
        m_app->m_execDialog = [script](QDialog& d) {
            auto* dlg = qobject_cast<COptionsDlg*>(&d);
            if (!dlg)
                return static_cast<int>(QDialog::Rejected);
            // show() returns at once, unlike exec(), so the script can work the controls and test
            // their visibility. The script has to end with accept() or reject(), which sets the
            // result returned below.
            dlg->show();
            script(*dlg);
            return dlg->result();
        };
        Frame().RouteCommand(ECommandId::Options);
    }
    QString Stored(const QString& key)
    {
        // A second QSettings object on the profile's file. Qt shares changes between objects on
        // the same file within a process, so a value just set by the application is seen here. A
        // missing key reads as an empty string.
        QSettings s(m_env.ProfilePath(), QSettings::IniFormat);
        return s.value("KUV/" + key).toString();
    }

private slots:
    // Qt Test calls this after every test function and every data row, also when a check has
    // failed and left the test early. m_app is null for the tests that start no application.
    void cleanup()
    {
        if (m_app)
            ForgetChanges(*m_app);
        m_app.reset();
    }

    void startUpWithTheWelcomeChoice()
    {
        QFile::remove(m_env.ProfilePath());
        {
            // The inner block ends the profile's life before the application opens the same file.
            // COM 6 is mapped to a path that does not exist, so that choosing the serial analyzer
            // leads to a failed open.
            CQtProfile profile(m_env.ProfilePath());
            profile.SetInt("COM", 6);
            profile.SetString("PORT6", m_env.Path("no-such-tty").toStdString());
        }
        QStringList offered;
        QString firmware;
        QStringList order;
        bool frameShownFirst = false;
        m_app = std::make_unique<CKuvApp>();
        m_app->m_execDialog = [&](QDialog& d) {
            if (auto* welcome = qobject_cast<CWelcomeDlg*>(&d)) {
                // The order of the dialogs is recorded from inside the handler, because once
                // InitInstance has returned it can no longer be told.
                order << "welcome";
                for (int i = 0; i < welcome->DeviceCombo()->count(); ++i)
                    offered << welcome->DeviceCombo()->itemText(i);
                welcome->DeviceCombo()->setCurrentIndex(0);
                welcome->accept();
                return static_cast<int>(QDialog::Accepted);
            }
            if (auto* about = qobject_cast<CAboutDlg*>(&d)) {
                order << "about";
                firmware = about->FirmwareText();
                // Evaluated while the About box is being run, so it proves that the frame was
                // visible and the first document open by then. The null test of the frame has to
                // come first.
                frameShownFirst =
                    m_app->MainFrame() && m_app->MainFrame()->isVisible() && m_app->Documents().size() == 1;
                return static_cast<int>(QDialog::Accepted);
            }
            return static_cast<int>(QDialog::Rejected);
        };
        CStartOptions options;
        options.profilePath = m_env.ProfilePath();
        QVERIFY(m_app->InitInstance(options));
        QCOMPARE(order, QStringList({"welcome", "about"}));
        QVERIFY(frameShownFirst);
        QCOMPARE(offered.first(), QString("KUV on COM"));
        QCOMPARE(offered.last(), QString("KUV simulator"));
        // The port does not exist: the About box tells, and the program runs on.
        QCOMPARE(firmware, QString("Port not free"));
        // A failed open still leaves a link object in the context, only not a connected one. This
        // differs from Exit in the Welcome dialog, after which there is no link at all.
        QVERIFY(m_app->Context().GetLink());
        QVERIFY(!m_app->Context().GetLink()->IsConnected());
        QVERIFY(!m_app->IsSimulatorRun());
        // The choice is offered first the next time.
        QCOMPARE(Stored("DEVICE"), QString("KUV on COM"));

        // The first packet document, maximised, with the one-second timer running.
        CMyChildWnd* frame = Frame().ActiveFrame();
        QVERIFY(frame);
        QCOMPARE(frame->windowTitle(), QString("Packets - Untitled"));
        QVERIFY(frame->isMaximized());
        QVERIFY(qobject_cast<CKuvView*>(frame->widget()));
        QVERIFY(Frame().Timer().isActive());
        QCOMPARE(Frame().Timer().interval(), 1000);
        // The document in the active window is also the one that fetched packets go to; the
        // addresses are compared, not the contents.
        QCOMPARE(m_app->Context().GetCurrentCaptureDoc(), &Doc().Doc());
        QCOMPARE(Frame().Pane(2)->text(), QString("Packets in Buffer: 0"));
        QCOMPARE(Frame().Pane(3)->text(), QString());
    }

    void exitOrAnUnknownChoiceEndsTheStartUp_data()
    {
        QTest::addColumn<QString>("typed");
        // With true the dialog is rejected at once; with false a name is typed and OK tried first,
        // and the dialog is rejected after that.
        QTest::addColumn<bool>("exit");
        QTest::newRow("Exit") << QString() << true;
        QTest::newRow("a typed text that names no device, then Exit") << QString("COM3") << false;
    }
    void exitOrAnUnknownChoiceEndsTheStartUp()
    {
        QFETCH(QString, typed);
        QFETCH(bool, exit);
        m_app = std::make_unique<CKuvApp>();
        QString told;
        bool stayed = false;
        m_app->m_execDialog = [&](QDialog& d) {
            auto* welcome = qobject_cast<CWelcomeDlg*>(&d);
            if (!welcome)
                return static_cast<int>(QDialog::Accepted);
            if (!exit) {
                // OK on a name that is no device says so and keeps the dialog open.
                welcome->DeviceCombo()->setEditText(typed);
                welcome->accept();
                // The dialog is never shown here, so isVisible() would be false for the label in
                // any case. isVisibleTo() tells whether it would appear if the dialog were shown.
                told = welcome->ErrorLabel()->isVisibleTo(welcome) ? welcome->ErrorLabel()->text() : QString();
                // A refused accept() must leave the result as it was; a new QDialog has result 0,
                // which is Rejected.
                stayed = welcome->result() != QDialog::Accepted;
            }
            welcome->reject();
            return static_cast<int>(QDialog::Rejected);
        };
        CStartOptions options;
        options.profilePath = m_env.ProfilePath();
        // Leaving the Welcome dialog ends InitInstance before a frame or a link is made, so
        // Frame() must not be used in this test.
        QVERIFY(!m_app->InitInstance(options));
        QVERIFY(!m_app->MainFrame());
        QVERIFY(!m_app->Context().GetLink());
        if (!exit) {
            QCOMPARE(told, QString("No device named 'COM3'"));
            QVERIFY(stayed);
        }
    }

    void welcomeTakesATypedNameOfADeviceInAnyCase()
    {
        CDeviceList devices;
        CWelcomeDlg dlg(devices, QString());
        dlg.DeviceCombo()->setEditText("kuv SIMULATOR");
        // accept() is called directly on a dialog that was never run. It checks the text and sets
        // the result just as the OK button would.
        dlg.accept();
        QCOMPARE(dlg.result(), static_cast<int>(QDialog::Accepted));
        QVERIFY(dlg.IsSimulator());
        QVERIFY(!dlg.ErrorLabel()->isVisibleTo(&dlg));
    }

    void welcomeListsDriverDevicesSortedWithTheSimulatorLast()
    {
        CDeviceList devices;
        // Three sections give two devices: LON2 has no "device name" and is left out. With the
        // serial analyzer and the simulator the list has four entries.
        devices.AddText("[LON1]\ndevice name = /dev/lon1.0\n[ALPHA]\ndevice name = X.LON1\n[LON2]\nx = 1\n");
        CWelcomeDlg dlg(devices, QString());
        QComboBox* combo = dlg.DeviceCombo();
        QCOMPARE(combo->count(), 4);
        QCOMPARE(combo->itemText(0), QString("ALPHA"));
        QCOMPARE(combo->itemText(1), QString("KUV on COM"));
        QCOMPARE(combo->itemText(2), QString("LON1"));
        // The other entries are in alphabetical order, with "KUV on COM" between ALPHA and LON1.
        // The simulator would sort before LON1 too, but is held at the end.
        QCOMPARE(combo->itemText(3), QString("KUV simulator"));
        // Without a remembered choice the first item is selected.
        QCOMPARE(combo->currentIndex(), 0);
        combo->setCurrentIndex(2);
        dlg.accept();
        QCOMPARE(dlg.DeviceType(), QString("VNI"));
        // The section says /dev/lon1.0, but the dialog gives the name without the ".0".
        QCOMPARE(dlg.DeviceName(), QString("/dev/lon1"));
        QVERIFY(!dlg.IsSimulator());
        // The second argument is the remembered choice: it selects the matching entry, where an
        // empty string selected the first one.
        CWelcomeDlg sim(devices, "KUV simulator");
        QCOMPARE(sim.DeviceCombo()->currentText(), QString("KUV simulator"));
        sim.accept();
        QCOMPARE(sim.DeviceType(), QString("KUV"));
        QVERIFY(sim.IsSimulator());
    }

    void menusAndAccelerators()
    {
        m_app = StartApp(m_env);
        QVERIFY(m_app);
        QCOMPARE(MenuTitles(), QStringList({"&File", "&Edit", "&Window", "&View", "&Analyzer", "&Filter", "&Info"}));
        // The texts include the ampersands that mark the mnemonics, since QAction::text() returns
        // them too. An empty key sequence requires that the command has no shortcut, as for Get
        // 100 Packets.
        const struct {
            ECommandId id;
            const char* text;
            QKeySequence key;
        } items[] = {
            {ECommandId::Get100, "Get &100 Packets", {}},
            {ECommandId::AutoGet, "&Auto Get Packets", QKeySequence("Ctrl+E")},
            {ECommandId::StartRecording, "&Start Recording", QKeySequence("F5")},
            {ECommandId::StopRecording, "Sto&p Recording", QKeySequence("Shift+F5")},
            {ECommandId::DeletePackets, "De&lete Packets", QKeySequence("Ctrl+X")},
            {ECommandId::ShowHex, "&Hexadecimal", QKeySequence("Alt+H")},
            {ECommandId::Options, "&Options", QKeySequence("Alt+F7")},
            {ECommandId::ScanNetwork, "Scan Networ&k ...", QKeySequence("F7")},
            {ECommandId::EditCopy, "&Copy", QKeySequence("Ctrl+C")},
        };
        for (const auto& item : items) {
            QAction* a = Frame().Action(item.id);
            QVERIFY(a);
            QCOMPARE(a->text(), QString(item.text));
            QCOMPARE(a->shortcut(), item.key);
        }
        QCOMPARE(Frame().Action(ECommandId::FileNew)->statusTip(), QString("Create a new document"));
        QCOMPARE(Frame().Action(ECommandId::NextPage)->toolTip(), QString("Next page"));
        QCOMPARE(Frame().Action(ECommandId::ShowTrigger)->statusTip(), QString("Show the trigger packet"));

        // Without a document window: menu 2.
        Frame().ActiveFrame()->close();
        // Handles the events posted by the close, so that the document is gone and the menu
        // changed before they are looked at.
        QApplication::processEvents();
        QVERIFY(m_app->Documents().isEmpty());
        QCOMPARE(MenuTitles(), QStringList({"&File", "&View", "&Info"}));
        QVERIFY(Enabled(ECommandId::FileNew));
        QVERIFY(!Enabled(ECommandId::FileSave));
        QVERIFY(!Enabled(ECommandId::WindowPackets));
    }

    void everyRowBecomesAnAction()
    {
        m_app = StartApp(m_env);
        QVERIFY(m_app);
        // Walks the whole command table, so a new row is tested without a change here. On a
        // failure the command's name is printed, as the loop alone would not tell which row it
        // was.
        for (const SCommandRow& row : CommandRows()) {
            QAction* a = Frame().Action(row.id);
            if (row.scope == ECommandScope::Object) {  // the object browser's context menus
                QVERIFY2(!a, CommandName(row.id));
                continue;
            }
            QVERIFY2(a, CommandName(row.id));
            QCOMPARE(a->objectName(), QString("cmd%1").arg(CommandNumber(row.id)));
            // each key text names a key: it reads back as written
            const QStringList texts = QString::fromUtf8(row.accelerator).split("; ", Qt::SkipEmptyParts);
            // An empty key text splits into no parts, so such a command must have no shortcut. The
            // counts are compared first, which keeps the index below in range.
            QCOMPARE(a->shortcuts().size(), texts.size());
            for (int i = 0; i < texts.size(); ++i)
                QCOMPARE(a->shortcuts().at(i).toString(QKeySequence::PortableText), texts.at(i));
        }
    }

    void enablingFollowsTheLinkAndTheRecording_data()
    {
        QTest::addColumn<int>("state");  // 0 no link, 1 not connected, 2 connected idle, 3 recording
        // The commands are carried as their numbers, and the test casts them back to ECommandId,
        // so CommandNumber() and the cast must undo each other.
        QTest::addColumn<QList<int>>("enabled");
        QTest::addColumn<QList<int>>("disabled");
        using enum ECommandId;
        const auto ids = [](std::initializer_list<ECommandId> list) {
            QList<int> numbers;
            for (ECommandId id : list)
                numbers << CommandNumber(id);
            return numbers;
        };
        const QList<int> recording = ids({StartRecording, NewRecording, TransactionAnalysis, StopRecording, AutoGet});
        QTest::newRow("no link") << 0 << QList<int>{} << recording;
        QTest::newRow("not connected") << 1 << QList<int>{} << recording;
        QTest::newRow("connected") << 2 << ids({StartRecording, NewRecording, TransactionAnalysis, AutoGet})
                                   << ids({StopRecording});
        // New Recording stays enabled during a recording, while Start Recording and the
        // transaction analysis do not. Stop Recording is enabled in this state alone.
        QTest::newRow("recording") << 3 << ids({NewRecording, StopRecording, AutoGet})
                                   << ids({StartRecording, TransactionAnalysis});
    }
    void enablingFollowsTheLinkAndTheRecording()
    {
        QFETCH(int, state);
        QFETCH(QList<int>, enabled);
        QFETCH(QList<int>, disabled);
        m_app = StartApp(m_env);
        QVERIFY(m_app);
        if (state == 0)
            m_app->Context().SetLink(nullptr);
        else {
            // States 1 to 3 share the fake link: it is connected from 2 upwards and recording at 3
            // only.
            CFakeLink* link = UseFakeLink(*m_app, state >= 2);
            link->SetRecording(state == 3);
        }
        // Re-evaluated as a menu opens.
        QMenu* analyzer = Frame().TopMenus().value(4);
        QVERIFY(analyzer);
        // The link was exchanged behind the frame's back. Without this signal the actions would
        // still show the state from before the exchange.
        emit analyzer->aboutToShow();
        for (int id : enabled)
            QVERIFY2(Frame().Action(static_cast<ECommandId>(id))->isEnabled(), qPrintable(QString::number(id)));
        for (int id : disabled)
            QVERIFY2(!Frame().Action(static_cast<ECommandId>(id))->isEnabled(), qPrintable(QString::number(id)));
        QCOMPARE(Frame().Action(ECommandId::NewRecording)->isChecked(), state == 3);
        // Never enabled here: clipboard and undo, the commands of later work, and Save as
        // Text of an empty capture.
        for (ECommandId id : {ECommandId::EditCut, ECommandId::EditCopy, ECommandId::EditPaste, ECommandId::EditUndo,
                              ECommandId::SaveAsText, ECommandId::NodeInfo})
            QVERIFY2(!Frame().Action(id)->isEnabled(), qPrintable(QString::number(CommandNumber(id))));
        QVERIFY(Frame().Action(ECommandId::Options)->isEnabled());
        QVERIFY(Frame().Action(ECommandId::WindowPackets)->isEnabled());
        QVERIFY(Frame().Action(ECommandId::WindowBrowser)->isEnabled());
    }

    void captureCommandsAndTheTimer()
    {
        m_app = StartApp(m_env);
        CFakeLink* link = UseFakeLink(*m_app);
        QVERIFY(!Enabled(ECommandId::Get100));
        for (int i = 0; i < 30; ++i)
            link->m_waiting.push_back(FrameImage(SubnetNodeFrame(1, 2, {0x80, 0x01, 0x05})));
        link->SetRate(0, 0);
        QVERIFY(Enabled(ECommandId::Get100));
        Frame().RouteCommand(ECommandId::Get100);
        QCOMPARE(Doc().Doc().GetPacketList().GetCount(), size_t(30));
        // After a fetch the last packet is selected: 30 packets, so index 29.
        QCOMPARE(PacketView(Doc())->SelectedIndex(), 29);
        QVERIFY(Enabled(ECommandId::DeletePackets));
        // Nothing waits in the link any more, so there is nothing to get.
        QVERIFY(!Enabled(ECommandId::Get100));

        // Auto Get Packets: the timer fetches into the current capture document.
        Frame().RouteCommand(ECommandId::AutoGet);
        QVERIFY(Checked(ECommandId::AutoGet));
        for (int i = 0; i < 5; ++i)
            link->m_waiting.push_back(FrameImage(SubnetNodeFrame(1, 3, {0x80, 0x02, 0x06})));
        link->SetRate(5, 1000);
        // Calls the timer's handler directly, which saves the wait for the one-second timer.
        Frame().OnTimer();
        // the batch arrives from the link thread
        QTRY_VERIFY(!m_app->IsFetching());
        // The 5 new packets are added to the 30 already there.
        QCOMPARE(Doc().Doc().GetPacketList().GetCount(), size_t(35));
        QCOMPARE(Frame().Pane(2)->text(), QString("Packets in Buffer: 0"));

        // Delete Packets asks before it empties a capture that is not saved; No keeps it.
        QStringList asked;
        // The handler captures this by reference, so the assignment further down changes No to Yes
        // without a new handler.
        int answer = QMessageBox::No;
        const auto previousExec = m_app->m_execDialog;
        m_app->m_execDialog = [&](QDialog& d) {
            auto* box = qobject_cast<QMessageBox*>(&d);
            // The question is known by its object name. Any other dialog is rejected and not
            // recorded, so the list counts this question only.
            if (!box || box->objectName() != "deletePackets")
                return static_cast<int>(QDialog::Rejected);
            asked << box->text();
            return answer;
        };
        Frame().RouteCommand(ECommandId::DeletePackets);
        QCOMPARE(asked, QStringList{"Delete all 35 packets of this capture?"});
        QCOMPARE(Doc().Doc().GetPacketList().GetCount(), size_t(35));
        answer = QMessageBox::Yes;
        Frame().RouteCommand(ECommandId::DeletePackets);
        // The list is never emptied: one entry for No and one for Yes. It must still hold two
        // after the saved capture is deleted, which shows that no third question came.
        QCOMPARE(asked.size(), 2);
        QCOMPARE(Doc().Doc().GetPacketList().GetCount(), size_t(0));
        m_app->m_execDialog = previousExec;
        QVERIFY(!Enabled(ECommandId::DeletePackets));
        // A saved capture goes without a question.
        FillDocument(Doc().Doc(), 3);
        Doc().Doc().SetModifiedFlag(false);
        Frame().RouteCommand(ECommandId::DeletePackets);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(Doc().Doc().GetPacketList().GetCount(), size_t(0));

        // Get all: more than 100 packets run under the wait cursor, which ends with the fetch.
        Frame().RouteCommand(ECommandId::AutoGet);
        for (int i = 0; i < 250; ++i)
            link->m_waiting.push_back(FrameImage(SubnetNodeFrame(1, 4, {0x80, 0x03, 0x07})));
        Frame().RouteCommand(ECommandId::GetAll);
        QCOMPARE(Doc().Doc().GetPacketList().GetCount(), size_t(250));
        // Qt keeps override cursors on a stack, so a single one not restored would still be found
        // here.
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!m_app->IsFetching());
        QCOMPARE(PacketView(Doc())->SelectedIndex(), 249);

        // Start and stop reach the analyzer.
        Frame().RouteCommand(ECommandId::NewRecording);
        // The fake link counts the calls it receives; one command must give exactly one start.
        QCOMPARE(link->m_starts, 1);
        QCOMPARE(link->m_lastMode, uint8_t(1));
        Frame().RouteCommand(ECommandId::StopRecording);
        QCOMPARE(link->m_stops, 1);
    }

    void packetRatePane()
    {
        m_app = StartApp(m_env);
        CFakeLink* link = UseFakeLink(*m_app);
        link->SetRate(1, 1000);
        Frame().UpdatePanes();
        // 20 packets in 2000 milliseconds make 20 * 1000 / 2000 = 10 packets per second, the
        // figure expected in pane 3.
        link->SetRate(20, 2000);
        link->m_waiting.push_back(FrameImage(SubnetNodeFrame(1, 2, {0x80, 0x01})));
        Frame().UpdatePanes();
        QCOMPARE(Frame().Pane(2)->text(), QString("Packets in Buffer: 1"));
        QCOMPARE(Frame().Pane(3)->text(), QString("Packets / s: 10"));
        // A rate of 0 leaves the pane empty.
        Frame().UpdatePanes();
        QCOMPARE(Frame().Pane(3)->text(), QString());
        // When the status can't be read, the pane goes back to 0 and does not keep the 1 from the
        // last good reading.
        link->m_statusFails = true;
        Frame().UpdatePanes();
        QCOMPARE(Frame().Pane(2)->text(), QString("Packets in Buffer: 0"));
    }

    void progressDialogCancelKeepsWhatWasFetched()
    {
        QWidget parent;
        CWaitProgress progress(&parent, true);
        // The object is called with the packets done and the total, and true means go on. A total
        // of 100 brings up neither dialog nor wait cursor; 150 brings up both.
        QVERIFY(progress(0, 100));
        QVERIFY(!progress.Dialog());
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(progress(0, 150));
        QVERIFY(progress.Dialog());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        progress.Dialog()->cancel();
        // The cancel is reported by the next call: false tells the caller to stop.
        QVERIFY(!progress(10, 150));
        QVERIFY(progress.WasCancelled());
    }

    void windowCommandsOpenOneWindowPerKind()
    {
        m_app = StartApp(m_env);
        int created = 0;
        // Replaces the Report window's view with a plain widget and counts how often one is made,
        // so activating an existing window can be told from creating a second.
        m_app->SetTemplateView(EWindowKind::Report, [&created](CGuiDoc&, CMainFrame&) {
            ++created;
            return new QWidget;
        });
        CGuiDoc* first = &Doc();
        CMyChildWnd* packets = Frame().ActiveFrame();
        QVERIFY(Enabled(ECommandId::WindowReport));
        Frame().RouteCommand(ECommandId::WindowReport);
        CMyChildWnd* report = Frame().ActiveFrame();
        QCOMPARE(report->windowTitle(), QString("Log - Untitled"));
        QCOMPARE(created, 1);
        // A second command activates the existing window.
        Frame().MdiArea()->setActiveSubWindow(packets);
        Frame().RouteCommand(ECommandId::WindowReport);
        QCOMPARE(Frame().ActiveFrame(), report);
        QCOMPARE(created, 1);

        // With the packet window closed, Window > Packets makes a new one for the document.
        packets->close();
        QApplication::processEvents();
        // A document lives as long as one of its windows is open; here the report window still
        // holds it.
        QCOMPARE(m_app->Documents().size(), 1);
        QCOMPARE(Frame().ActiveFrame(), report);
        Frame().RouteCommand(ECommandId::WindowPackets);
        CMyChildWnd* again = Frame().ActiveFrame();
        QCOMPARE(again->Kind(), EWindowKind::Packets);
        QCOMPARE(again->Document(), first);
        // The report window and the new packet window. The repeated command below must not add a
        // third.
        QCOMPARE(first->Frames().size(), 2);
        Frame().RouteCommand(ECommandId::WindowPackets);
        QCOMPARE(first->Frames().size(), 2);

        // File New: a second packet document of its own.
        Frame().RouteCommand(ECommandId::FileNew);
        QCOMPARE(m_app->Documents().size(), 2);
        QVERIFY(&Doc() != first);
        QCOMPARE(Frame().ActiveFrame()->windowTitle(), QString("Packets - Untitled"));
    }

    void childWindowsStayInsideTheArea()
    {
        m_app = StartApp(m_env);
        Frame().resize(1000, 700);
        // Scroll bars and child windows count as visible only when the main window is shown too,
        // and the area gets its real size from the layout.
        Frame().show();
        QApplication::processEvents();
        QMdiArea* area = Frame().MdiArea();
        QVERIFY(Frame().ActiveFrame()->isMaximized());
        // a normal window that reaches past the area's edge; the next window opens inside
        Frame().ActiveFrame()->showNormal();
        // The window starts 100 pixels before the right edge and is 600 wide, so 500 pixels lie
        // outside. The window opened next must not take over such a position.
        Frame().ActiveFrame()->setGeometry(area->viewport()->width() - 100, 40, 600, 400);
        Frame().RouteCommand(ECommandId::WindowNodes);
        QApplication::processEvents();
        QVERIFY(!Frame().ActiveFrame()->isMaximized());
        QVERIFY2(area->viewport()->rect().contains(Frame().ActiveFrame()->geometry()),
                 qPrintable(QString("%1,%2 %3x%4")
                                .arg(Frame().ActiveFrame()->x())
                                .arg(Frame().ActiveFrame()->y())
                                .arg(Frame().ActiveFrame()->width())
                                .arg(Frame().ActiveFrame()->height())));
        // what lies past the edge is reached by the area's scroll bars
        QVERIFY(area->horizontalScrollBar()->isVisible());
        // The first window reaches down to 40 + 400 = 440 pixels, more than the whole new frame
        // height of 350, so a vertical scroll bar is needed.
        Frame().resize(500, 350);
        QApplication::processEvents();
        QVERIFY(area->verticalScrollBar()->isVisible());

        // a file opened with no window left opens maximised
        const QString path = m_env.Path("inside.kuv");
        m_app->m_chooseFile = [path](bool, const QString&) { return path; };
        // Saving first gives the document a file, and the close then has no changes to ask about.
        // The same path is handed back when the file is opened.
        Frame().RouteCommand(ECommandId::FileSaveAs);
        Frame().RouteCommand(ECommandId::FileClose);
        QVERIFY(area->subWindowList().isEmpty());
        Frame().RouteCommand(ECommandId::FileOpen);
        QVERIFY(Frame().ActiveFrame()->isMaximized());
    }

    void nextAndPreviousPaneMoveBetweenChildWindows()
    {
        m_app = StartApp(m_env);
        CMyChildWnd* packets = Frame().ActiveFrame();
        Frame().RouteCommand(ECommandId::WindowNodes);
        CMyChildWnd* nodes = Frame().ActiveFrame();
        Frame().RouteCommand(ECommandId::WindowReport);
        CMyChildWnd* report = Frame().ActiveFrame();
        QVERIFY(Enabled(ECommandId::NextPane) && Enabled(ECommandId::PrevPane));
        QCOMPARE(Frame().Action(ECommandId::NextPane)->shortcut(), QKeySequence(Qt::Key_F6));
        QCOMPARE(Frame().Action(ECommandId::PrevPane)->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F6));
        QList<CMyChildWnd*> seen;
        // The report window is active at the start, so the first step wraps round to the packet
        // window. Three steps visit every window in the order of creation and end at the report
        // again.
        for (int i = 0; i < 3; ++i) {
            Frame().RouteCommand(ECommandId::NextPane);
            seen << Frame().ActiveFrame();
        }
        QCOMPARE(seen, (QList<CMyChildWnd*>{packets, nodes, report}));
        Frame().RouteCommand(ECommandId::PrevPane);
        QCOMPARE(Frame().ActiveFrame(), nodes);
    }

    void saveReopenAndTitles()
    {
        m_app = StartApp(m_env);
        FillDocument(Doc().Doc(), 12);
        // Set explicitly, so that the check after saving shows the save itself cleared the flag.
        Doc().Doc().SetModifiedFlag(true);
        const QString path = m_env.Path("capture one.kuv");
        m_app->m_chooseFile = [path](bool save, const QString&) { return save ? path : path; };
        Frame().RouteCommand(ECommandId::FileSaveAs);
        QVERIFY(QFile::exists(path));
        QVERIFY(!Doc().Doc().IsModified());
        QCOMPARE(Frame().ActiveFrame()->windowTitle(), QString("Packets - capture one.kuv"));
        QCOMPARE(m_app->RecentFiles().value(0), path);

        // Closing asks nothing for a saved document; opening it again shows its packets.
        Frame().RouteCommand(ECommandId::FileClose);
        QVERIFY(m_app->Documents().isEmpty());
        Frame().RouteCommand(ECommandId::FileOpen);
        QCOMPARE(m_app->Documents().size(), 1);
        // The former document was closed, so these 12 packets can only have come from the file.
        QCOMPARE(Doc().Doc().GetPacketList().GetCount(), size_t(12));
        QCOMPARE(Frame().ActiveFrame()->windowTitle(), QString("Packets - capture one.kuv"));
        QCOMPARE(PacketView(Doc())->Rows(), 12);
    }

    void recentFilesKeepFour()
    {
        m_app = StartApp(m_env);
        FillDocument(Doc().Doc(), 1);
        QString next;
        m_app->m_chooseFile = [&next](bool, const QString&) { return next; };
        // Five saves into a list of four: r5 is first, r2 last, and r1 has dropped out.
        for (int i = 1; i <= 5; ++i) {
            next = m_env.Path(QString("r%1.kuv").arg(i));
            Frame().RouteCommand(ECommandId::FileSaveAs);
        }
        QCOMPARE(m_app->RecentFiles().size(), 4);
        QCOMPARE(m_app->RecentFiles().first(), m_env.Path("r5.kuv"));
        QCOMPARE(m_app->RecentFiles().last(), m_env.Path("r2.kuv"));
        // The list is kept in a group of its own outside "KUV", so Stored(), which puts that
        // prefix before the key, can't read it.
        QSettings s(m_env.ProfilePath(), QSettings::IniFormat);
        QCOMPARE(s.value("Recent File List/File1").toString(), m_env.Path("r5.kuv"));

        // The File menu lists them as it opens.
        QMenu* file = Frame().TopMenus().value(0);
        emit file->aboutToShow();
        QStringList entries;
        for (QAction* a : file->actions()) {
            // A recent file is recognised by the digit after the ampersand, as in "&1 path"; the
            // fixed entries of the menu are passed over.
            if (a->text().startsWith('&') && a->text().at(1).isDigit())
                entries << a->text();
        }
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries.first(), QString("&1 %1").arg(m_env.Path("r5.kuv")));
        // A second opening must replace the entries, not add to them. The loop adds 1 for each
        // entry that starts with "&1 " and must end at exactly one.
        emit file->aboutToShow();
        int again = 0;
        for (QAction* a : file->actions())
            again += a->text().startsWith("&1 ");
        QCOMPARE(again, 1);
    }

    void closingAModifiedDocumentAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        QTest::newRow("Cancel keeps it open") << int(QMessageBox::Cancel) << false << false;
        QTest::newRow("No closes without saving") << int(QMessageBox::No) << true << false;
        QTest::newRow("Yes saves, then closes") << int(QMessageBox::Yes) << true << true;
    }
    void closingAModifiedDocumentAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        m_app = StartApp(m_env);
        FillDocument(Doc().Doc(), 3);
        Doc().Doc().SetModifiedFlag(true);
        // The button's value is part of the name, so the three rows use different files. A file
        // from an earlier run is removed, since its presence at the end stands for "saved".
        const QString path = m_env.Path(QString("asked%1.kuv").arg(answer));
        QFile::remove(path);
        QString question;
        m_app->m_chooseFile = [path](bool, const QString&) { return path; };
        m_app->m_execDialog = [&](QDialog& d) {
            if (auto* box = qobject_cast<QMessageBox*>(&d))
                question = box->text();
            // The same answer goes to whatever dialog comes up. For Yes the untitled document
            // needs a file name too, which m_chooseFile gives.
            return answer;
        };
        Frame().ActiveFrame()->close();
        QApplication::processEvents();
        QCOMPARE(question, QString("Save changes to Untitled?"));
        QCOMPARE(m_app->Documents().isEmpty(), closed);
        QCOMPARE(QFile::exists(path), saved);
    }

    void optionsPagesAndTheRememberedPage()
    {
        m_app = StartApp(m_env);
        UseFakeLink(*m_app);
        QStringList pages;
        int shown = -1;
        QString caption;
        // A failed QCOMPARE or QVERIFY inside a script returns from the script only. The failure
        // is recorded, but the test itself goes on after RunOptions().
        RunOptions([&](COptionsDlg& dlg) {
            for (int i = 0; i < dlg.Tree()->topLevelItemCount(); ++i)
                pages << dlg.Tree()->topLevelItem(i)->text(0);
            shown = dlg.GetSelectedPage();
            // the tree, the caption band and the page keep their places from page to page
            const auto places = [&dlg] {
                QApplication::processEvents();
                const auto* band = dlg.findChild<QLabel*>("captionBand");
                return QList<int>{dlg.Tree()->width(), band->x(), band->width(), dlg.width()};
            };
            const QList<int> first = places();
            dlg.Tree()->setCurrentItem(dlg.Tree()->topLevelItem(1));
            QCOMPARE(places(), first);
            dlg.Tree()->setCurrentItem(dlg.Tree()->topLevelItem(0));
            QCOMPARE(places(), first);
            dlg.Tree()->setCurrentItem(dlg.Tree()->topLevelItem(1));
            caption = dlg.CaptionText();
            // The entry of the current page is bold, and the mark must leave the old entry when
            // the page changes.
            QVERIFY(dlg.Tree()->topLevelItem(1)->font(0).bold());
            QVERIFY(!dlg.Tree()->topLevelItem(0)->font(0).bold());
            // The dialog is cancelled while on the second page. The next run opens there all the
            // same, so the page is remembered without OK.
            dlg.reject();
        });
        QCOMPARE(pages, QStringList({"LogFile", "Connection"}));
        QCOMPARE(shown, 0);
        QCOMPARE(caption, QString("Connection"));
        // The same document opens on the page looked at last; another document on the first.
        RunOptions([&](COptionsDlg& dlg) {
            shown = dlg.GetSelectedPage();
            QVERIFY(dlg.ConnectionPage()->isVisible());
            dlg.accept();
        });
        QCOMPARE(shown, 1);
        Frame().RouteCommand(ECommandId::FileNew);
        RunOptions([&](COptionsDlg& dlg) {
            shown = dlg.GetSelectedPage();
            dlg.reject();
        });
        QCOMPARE(shown, 0);

        // A driver interface has the LogFile page alone.
        UseFakeLink(*m_app, true, true);
        // The list is filled by appending, so without this it would still hold the two names from
        // the first run.
        pages.clear();
        RunOptions([&](COptionsDlg& dlg) {
            for (int i = 0; i < dlg.Tree()->topLevelItemCount(); ++i)
                pages << dlg.Tree()->topLevelItem(i)->text(0);
            // Code that uses this page has to allow for null, since with a driver interface it is
            // not created.
            QVERIFY(!dlg.ConnectionPage());
            dlg.accept();
        });
        QCOMPARE(pages, QStringList({"LogFile"}));
    }

    // The link thread reads the profile (the port, the baud rate) while the GUI thread
    // works in a group of its own (recent files): a read must never see the group's prefix.
    void profileReadsKeepTheirKeysWhileAGroupIsOpenElsewhere()
    {
        QTemporaryDir dir;
        CQtProfile profile(dir.filePath("quintar.ini"));
        profile.SetInt("COM", 3);
        std::atomic<bool> done{false};
        // Needs no atomic: only the reader thread writes it, and it is read after join().
        int wrong = 0;
        std::thread reader([&] {
            while (!done)
                wrong += profile.GetInt("COM", -1) != 3;
        });
        // The collision depends on timing, so the group is opened and closed many times to give
        // the reader a chance to fall in between.
        for (int i = 0; i < 20000; ++i)
            profile.WithSettings([](QSettings& s) {
                s.beginGroup("Recent File List");
                s.value("File1");
                s.endGroup();
            });
        // Must come before join(), as the reader's loop ends on this flag alone.
        done = true;
        reader.join();
        QCOMPARE(wrong, 0);
    }

    void optionsApplyOnOk()
    {
        m_app = StartApp(m_env);
        CFakeLink* link = UseFakeLink(*m_app);
        CQtProfile& profile = m_app->Profile();
        profile.SetInt("COM", 1);
        profile.SetString("LOGFILE", "/tmp/Logs");

        // OK without a change writes nothing and reopens nothing.
        profile.WithSettings([](QSettings& s) { s.remove("KUV/LOGFILE_ACTIVE"); });
        RunOptions([](COptionsDlg& dlg) { dlg.accept(); });
        QVERIFY(!profile.WithSettings([](QSettings& s) { return s.contains("KUV/LOGFILE_ACTIVE"); }));
        QCOMPARE(link->m_reopens, 0);

        // A change of letter case is a change: both keys are written.
        RunOptions([](COptionsDlg& dlg) {
            // The stored folder is /tmp/Logs, so only one letter's case differs. The tick is not
            // touched, yet LOGFILE_ACTIVE, removed above, is written along with the folder.
            dlg.LogFilePage()->DirectoryEdit()->setText("/tmp/logs");
            dlg.accept();
        });
        QCOMPARE(Stored("LOGFILE"), QString("/tmp/logs"));
        QCOMPARE(Stored("LOGFILE_ACTIVE"), QString("0"));

        // "Active", then a folder from "...": the tick stays.
        RunOptions([](COptionsDlg& dlg) {
            COptionsPage1* page = dlg.LogFilePage();
            page->ActiveBox()->setChecked(true);
            // Takes the place of the folder dialog and returns a fixed choice, so Browse() can be
            // called without a user.
            page->m_browseFolder = [](QWidget*, const QString&) { return QString("/var/tmp/quintar"); };
            page->Browse();
            QVERIFY(page->ActiveBox()->isChecked());
            dlg.accept();
        });
        QCOMPARE(Stored("LOGFILE"), QString("/var/tmp/quintar"));
        QCOMPARE(Stored("LOGFILE_ACTIVE"), QString("1"));
        // Storing the setting does not by itself give the document that is already open a log
        // writer.
        QVERIFY(!Doc().Doc().GetLogWriter());

        // COM1 -> COM3 writes 3 and reopens the port; Cancel changes nothing.
        RunOptions([](COptionsDlg& dlg) {
            // The ports start at COM1, so index 4 is COM5. Since the dialog is cancelled, the
            // profile must still hold 1 afterwards.
            dlg.ConnectionPage()->PortCombo()->setCurrentIndex(4);
            dlg.reject();
        });
        QCOMPARE(Stored("COM"), QString("1"));
        RunOptions([](COptionsDlg& dlg) {
            QCOMPARE(dlg.ConnectionPage()->PortCombo()->currentText(), QString("COM1"));
            dlg.ConnectionPage()->PortCombo()->setCurrentIndex(2);
            dlg.accept();
        });
        QCOMPARE(Stored("COM"), QString("3"));
        QCOMPARE(link->m_reopens, 1);
        // OK reopens the port but does not ask the analyzer to identify itself.
        QCOMPARE(link->m_identifies, 0);

        // The device of a port: written as PORTn.
        RunOptions([](COptionsDlg& dlg) {
            QCOMPARE(dlg.ConnectionPage()->PortCombo()->currentText(), QString("COM3"));
            // No device has been stored for this port, so the default appears: /dev/ttyS counts
            // from zero, which makes COM3 ttyS2.
            QCOMPARE(dlg.ConnectionPage()->DeviceCombo()->currentText(), QString("/dev/ttyS2"));
            dlg.ConnectionPage()->DeviceCombo()->setEditText("/dev/ttyUSB7");
            dlg.accept();
        });
        QCOMPARE(Stored("PORT3"), QString("/dev/ttyUSB7"));
        // The port number stayed the same, so the changed device alone was enough for this second
        // reopen.
        QCOMPARE(link->m_reopens, 2);
    }

    void testConnectionWritesAtOnceAndShowsTheAboutBox()
    {
        m_app = StartApp(m_env);
        CFakeLink* link = UseFakeLink(*m_app);
        m_app->Profile().SetInt("COM", 2);
        QString firmware;
        // This handler is entered twice, one call inside the other: the click on the test button
        // brings up the About box while the Options dialog is still being handled.
        m_app->m_execDialog = [&](QDialog& d) {
            if (auto* about = qobject_cast<CAboutDlg*>(&d)) {
                firmware = about->FirmwareText();
                return static_cast<int>(QDialog::Accepted);
            }
            auto* dlg = qobject_cast<COptionsDlg*>(&d);
            if (!dlg)
                return static_cast<int>(QDialog::Rejected);
            dlg->show();
            // The Connection page has to be the current one, or its button would be hidden and
            // could not take the click.
            dlg->Tree()->setCurrentItem(dlg->Tree()->topLevelItem(1));
            dlg->ConnectionPage()->PortCombo()->setCurrentIndex(4);
            QTest::mouseClick(dlg->ConnectionPage()->findChild<QPushButton*>("testConnection"), Qt::LeftButton);
            // The dialog is cancelled after the test. The port stored below is still the new one,
            // index 4 or COM5, because the button writes it at once.
            dlg->reject();
            return dlg->result();
        };
        Frame().RouteCommand(ECommandId::Options);
        QCOMPARE(Stored("COM"), QString("5"));
        QCOMPARE(link->m_reopens, 1);
        QCOMPARE(firmware, QString("KUV-SIM 1.0"));
    }

    void aboutBoxShowsVersionLegalNoticeAndIdentification()
    {
        m_app = StartApp(m_env);
        CFakeLink* link = UseFakeLink(*m_app);
        link->m_identification = "KUV V2.10";
        QString version, legal, firmware, title;
        m_app->m_execDialog = [&](QDialog& d) {
            auto* about = qobject_cast<CAboutDlg*>(&d);
            if (!about)
                return static_cast<int>(QDialog::Rejected);
            version = about->VersionLine();
            legal = about->LegalNotice();
            firmware = about->FirmwareText();
            title = about->windowTitle();
            return static_cast<int>(QDialog::Accepted);
        };
        Frame().RouteCommand(ECommandId::AppAbout);
        // Checks the form, four numbers with dots between them, and not the value, so a new
        // version number does not break the test.
        QVERIFY2(QRegularExpression("^Version \\d+\\.\\d+\\.\\d+\\.\\d+$").match(version).hasMatch(),
                 qPrintable(version));
        QVERIFY(!legal.isEmpty());
        QCOMPARE(firmware, QString("KUV V2.10"));
        QCOMPARE(title, QString("About Quintar Analyzer"));
        // Opening the box once must ask the analyzer exactly once, and no wait cursor may be left
        // over from the query.
        QCOMPARE(link->m_identifies, 1);
        QVERIFY(!QApplication::overrideCursor());
    }
};

QTEST_MAIN(TestShell)
#include "test_gui_shell.moc"
