// The packet log's failure reaches the user: a non-modal warning once per failure and
// a status-bar pane while it stands; the recording and the automatic fetch go on.

#include "tests/gui/gui_fixture.h"

#include "core/capture/kuv_doc.h"
#include "core/capture/packet_log.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"
#include "gui/shell/qt_profile.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

class TestLogFailure : public QObject {
    Q_OBJECT

private:
    CTestEnvironment m_env;
    std::unique_ptr<CKuvApp> m_app;
    CFakeLink* m_link = nullptr;
    CGuiDoc* m_doc = nullptr;  // the document of the start-up window

    CMainFrame& Frame() { return *m_app->MainFrame(); }
    CKuvDoc& Doc() { return m_doc->Doc(); }
    QList<QMessageBox*> Boxes() { return Frame().findChildren<QMessageBox*>(); }

    // One timer tick that fetches n more packets; its batch comes from the link thread.
    void Tick(int n)
    {
        for (int i = 0; i < n; ++i)
            m_link->m_waiting.push_back(FrameImage(SubnetNodeFrame(1, 2, {0x80, 0x01, static_cast<uint8_t>(i)})));
        Frame().OnTimer();
        QTRY_VERIFY(!m_app->IsFetching());
    }

private slots:
    void init()
    {
        m_app = StartApp(m_env);
        QVERIFY(m_app);
        m_link = UseFakeLink(*m_app);
        m_doc = Frame().ActiveDocument();
        QVERIFY(m_doc);
        m_app->Profile().SetInt("LOGFILE_ACTIVE", 1);
        QDir(m_env.Path("logs")).removeRecursively();
        QVERIFY(QDir().mkpath(m_env.Path("logs")));
        m_app->Profile().SetString("LOGFILE", m_env.Path("logs").toStdString());
    }

    void cleanup() { ExitApp(m_app); }

    // The log directory goes away during the recording (a removed stick, an unmounted
    // share): the next file cannot be opened.
    void directoryGoneWhileRecording()
    {
        Frame().RouteCommand(ECommandId::NewRecording);
        Frame().RouteCommand(ECommandId::AutoGet);
        QVERIFY(Doc().GetLogWriter());
        Tick(3);
        QCOMPARE(Doc().GetPacketList().GetCount(), size_t(3));
        QVERIFY(Boxes().isEmpty());
        QVERIFY(Frame().LogFailurePane()->isHidden());

        QVERIFY(QDir(m_env.Path("logs")).removeRecursively());
        Doc().GetLogWriter()->SetMaxFileSize(1);  // the next write starts a new file
        Tick(4);
        QCOMPARE(Doc().GetPacketList().GetCount(), size_t(7));
        const QString failure = QString::fromStdString(Doc().GetLogFailure());
        QVERIFY(failure.startsWith(m_env.Path("logs") + "/kuvlog_"));
        QVERIFY(failure.endsWith(": cannot be opened (No such file or directory)"));

        QCOMPARE(Boxes().size(), 1);
        QMessageBox* box = Frame().LogFailureBox();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QCOMPARE(box->windowModality(), Qt::NonModal);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(box->text().contains(failure));
        QVERIFY(Frame().LogFailurePane()->isVisible());
        QCOMPARE(Frame().LogFailurePane()->toolTip(), failure);

        // More failing ticks: no second box, and a closed box is not brought back.
        Tick(5);
        QCOMPARE(Boxes().size(), 1);
        box->close();
        QTRY_VERIFY(Boxes().isEmpty());
        Frame().activateWindow();  // as the window manager does when the box is gone
        QTRY_COMPARE(Frame().ActiveDocument(), m_doc);
        Tick(5);
        QCOMPARE(Doc().GetPacketList().GetCount(), size_t(17));
        QVERIFY(Boxes().isEmpty());
        QCOMPARE(Doc().GetLogLostLines(), size_t(14));

        // The stop keeps the pane: this recording's log is incomplete.
        Doc().StopRecording();
        Tick(0);
        QVERIFY(Frame().LogFailurePane()->isVisible());

        // A new recording into a directory that is back: the failure is gone.
        QVERIFY(QDir().mkpath(m_env.Path("logs")));
        QVERIFY(Frame().RouteCommand(ECommandId::NewRecording));
        Tick(1);
        QVERIFY2(Doc().GetLogWriter(), Doc().GetLogFailure().c_str());
        QVERIFY(Frame().LogFailurePane()->isHidden());
        QVERIFY(Boxes().isEmpty());
    }

    // Recordings whose log does not open at all: each new failure is told, into the one
    // box while it is still open.
    void logThatDoesNotOpen()
    {
        Frame().RouteCommand(ECommandId::AutoGet);
        for (const QString& missing : {QString("gone-1"), QString("gone-2")}) {
            m_app->Profile().SetString("LOGFILE", m_env.Path(missing).toStdString());
            Frame().RouteCommand(ECommandId::NewRecording);
            QVERIFY(!Doc().GetLogWriter());
            Tick(2);
            QCOMPARE(Boxes().size(), 1);
            QVERIFY(Frame().LogFailureBox()->text().contains(m_env.Path(missing) + "/kuvlog_"));
            QVERIFY(Frame().LogFailureBox()->text().contains("cannot be opened"));
        }
        QCOMPARE(Doc().GetPacketList().GetCount(), size_t(4));
        QCOMPARE(Doc().GetLogLostLines(), size_t(2));
    }
};

QTEST_MAIN(TestLogFailure)
#include "test_gui_log_failure.moc"
