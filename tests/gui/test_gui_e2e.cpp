// The desktop application against the simulator: record, watch, save, reopen.

#include "tests/gui/gui_fixture.h"

#include "core/capture/kuv_doc.h"
#include "gui/device/welcome_dlg.h"
#include "core/link/analyzer_link.h"
#include "gui/packets/kuv_view.h"
#include "gui/shell/about_dlg.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"
#include "gui/shell/sim_process.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTest>

class TestGuiWithSimulator : public QObject {
    Q_OBJECT

private:
    CTestEnvironment m_env;

private slots:
    void initTestCase() { qputenv("KUV_SIM", KUV_SIM_PATH); }

    void recordWatchSaveAndReopen()
    {
        QFile::remove(m_env.ProfilePath());
        CKuvApp app;
        QString firmware;
        app.m_execDialog = [&firmware](QDialog& d) {
            if (auto* welcome = qobject_cast<CWelcomeDlg*>(&d)) {
                // A new user: the simulator is offered and chosen.
                welcome->DeviceCombo()->setCurrentIndex(welcome->DeviceCombo()->findText("KUV simulator"));
                welcome->accept();
                return static_cast<int>(QDialog::Accepted);
            }
            if (auto* about = qobject_cast<CAboutDlg*>(&d)) {
                firmware = about->FirmwareText();
                return static_cast<int>(QDialog::Accepted);
            }
            return static_cast<int>(QDialog::Rejected);
        };
        CStartOptions options;
        options.profilePath = m_env.ProfilePath();
        QVERIFY(app.InitInstance(options));
        QVERIFY(app.IsSimulatorRun());
        QVERIFY(app.Simulator() && app.Simulator()->IsRunning());
        QVERIFY2(!firmware.isEmpty() && firmware != "Communication failed" && firmware != "Port not free",
                 qPrintable(firmware));
        CAnalyzerLink* link = app.Context().GetLink();
        QVERIFY(link && link->IsConnected());

        CMainFrame& frame = *app.MainFrame();
        CGuiDoc* doc = frame.ActiveDocument();
        QVERIFY(doc);
        CKuvView* view = PacketView(*doc);
        QVERIFY(view);

        // New Recording and Auto Get Packets from the Analyzer tool bar.
        frame.UpdateCommandUI();
        QVERIFY(frame.Action(ECommandId::NewRecording)->isEnabled());
        frame.Action(ECommandId::NewRecording)->trigger();
        QVERIFY(link->IsRecording());
        QVERIFY(frame.Action(ECommandId::NewRecording)->isChecked());
        QVERIFY(frame.Action(ECommandId::StopRecording)->isEnabled());
        QVERIFY(!frame.Action(ECommandId::StartRecording)->isEnabled());
        frame.Action(ECommandId::AutoGet)->trigger();
        QVERIFY(frame.Action(ECommandId::AutoGet)->isChecked());

        // The one-second timer brings the packets into the view.
        QTRY_VERIFY_WITH_TIMEOUT(doc->Doc().GetPacketList().GetCount() >= 3, 8000);
        QVERIFY(frame.Pane(2)->text().startsWith("Packets in Buffer: "));
        const int count = static_cast<int>(doc->Doc().GetPacketList().GetCount());
        QCOMPARE(view->SelectedIndex(), count - 1);
        QCOMPARE(view->Rows(), count);

        frame.Action(ECommandId::AutoGet)->trigger();
        frame.Action(ECommandId::StopRecording)->trigger();
        QVERIFY(!link->IsRecording());
        frame.UpdateCommandUI();
        QVERIFY(frame.Action(ECommandId::StartRecording)->isEnabled());

        // Save, close, reopen.
        const size_t saved = doc->Doc().GetPacketList().GetCount();
        const QString path = m_env.Path("session.kuv");
        app.m_chooseFile = [path](bool, const QString&) { return path; };
        frame.Action(ECommandId::FileSave)->trigger();
        QVERIFY(QFile::exists(path));
        QCOMPARE(frame.ActiveFrame()->windowTitle(), QString("Packets - session.kuv"));
        frame.Action(ECommandId::FileClose)->trigger();
        QVERIFY(app.Documents().isEmpty());
        frame.UpdateCommandUI();
        frame.Action(ECommandId::FileOpen)->trigger();
        QCOMPARE(app.Documents().size(), 1);
        CGuiDoc* reopened = app.Documents().first();
        QCOMPARE(reopened->Doc().GetPacketList().GetCount(), saved);
        QCOMPARE(reopened->Doc().GetPacketList().GetAt(0)->GetNumber(), 1);
        QCOMPARE(PacketView(*reopened)->Rows(), static_cast<int>(saved));

        app.ExitInstance();
    }
};

QTEST_MAIN(TestGuiWithSimulator)
#include "test_gui_e2e.moc"
