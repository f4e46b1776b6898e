// What a fetch tells the user besides its packets: records that could not become packets
// in the "Dropped" pane, and a fetch that ended at its time limit.

#include "tests/gui/gui_fixture.h"

#include "core/base/clock.h"
#include "core/capture/kuv_doc.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>

#include <ctime>

namespace {

// A link whose every record takes 40 s of the test clock: the second one of a fetch passes
// the 60 s time limit.
class CSlowLink : public CFakeLink {
public:
    CSlowLink(CTestClock& clock) : CFakeLink(clock), m_testClock(clock) {}
    size_t FetchPacket(uint8_t* buffer, size_t maxReply) override
    {
        m_testClock.AdvanceTicks(40000);
        return CFakeLink::FetchPacket(buffer, maxReply);
    }

private:
    CTestClock& m_testClock;
};

std::vector<uint8_t> Good(uint8_t i)
{
    return FrameImage(SubnetNodeFrame(1, 2, {0x80, 0x01, i}));
}

}  // namespace

class TestFetch : public QObject {
    Q_OBJECT

private:
    CTestEnvironment m_env;
    std::shared_ptr<CTestClock> m_clock;
    std::unique_ptr<CKuvApp> m_app;
    CGuiDoc* m_doc = nullptr;
    QStringList m_messages;  // the boxes the application showed

    CMainFrame& Frame() { return *m_app->MainFrame(); }
    CKuvDoc& Doc() { return m_doc->Doc(); }

private slots:
    void init()
    {
        m_clock = std::make_shared<CTestClock>();
        m_clock->SetNow(std::time(nullptr));
        m_app = StartApp(m_env, "KUV on COM", m_clock);
        QVERIFY(m_app);
        m_doc = Frame().ActiveDocument();
        QVERIFY(m_doc);
        m_messages.clear();
        m_app->m_execDialog = [this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                m_messages << box->text();
            return static_cast<int>(QDialog::Rejected);
        };
    }

    void cleanup() { ExitApp(m_app); }

    // Records shorter than a packet image are counted in the pane, not kept; the pane
    // shows only while there are any.
    void droppedPane()
    {
        CFakeLink* link = UseFakeLink(*m_app);
        Frame().RouteCommand(ECommandId::AutoGet);
        link->m_waiting = {Good(1), Good(2)};
        Frame().OnTimer();
        QTRY_VERIFY(!m_app->IsFetching());
        QTRY_COMPARE(Doc().GetPacketList().GetCount(), size_t(2));
        QVERIFY(Frame().DroppedPane()->isHidden());

        link->m_waiting = {{0x00, 0x01}, Good(3), {0x00, 0x03, 0x00}, Good(4)};
        Frame().OnTimer();
        QTRY_VERIFY(!m_app->IsFetching());
        QTRY_COMPARE(Doc().GetPacketList().GetCount(), size_t(4));
        QCOMPARE(Doc().GetDroppedRecords(), size_t(2));
        QTRY_VERIFY(Frame().DroppedPane()->isVisible());
        QCOMPARE(Frame().DroppedPane()->text(), QString("Dropped: 2"));
        // the dropped records took their numbers
        QCOMPARE(Doc().GetPacketNumber(), 6);
        QVERIFY(m_messages.isEmpty());
    }

    // "Get all Packets" of five that each take 40 s: two arrive, and a message says why
    // the others did not.
    void fetchEndsAtItsTimeLimit()
    {
        auto owned = std::make_unique<CSlowLink>(*m_clock);
        CSlowLink* link = owned.get();
        m_app->Context().SetLink(std::move(owned));
        link->m_waiting = {Good(1), Good(2), Good(3), Good(4), Good(5)};
        QVERIFY(Frame().RouteCommand(ECommandId::GetAll));
        QTRY_VERIFY(!m_app->IsFetching());
        QCOMPARE(Doc().GetPacketList().GetCount(), size_t(2));
        QCOMPARE(Doc().GetLastFetchEnd(), EFetchEnd::TimeLimit);
        QCOMPARE(m_messages,
                 QStringList{"The fetch ended at its time limit of 60 s: 3 of 5 packets were not fetched."});

        // Auto Get does not stop for a box: the status bar says it.
        m_messages.clear();
        Frame().RouteCommand(ECommandId::AutoGet);
        Frame().OnTimer();
        QTRY_VERIFY(!m_app->IsFetching());
        QTRY_COMPARE(Doc().GetPacketList().GetCount(), size_t(4));
        QTRY_COMPARE(Frame().statusBar()->currentMessage(),
                     QString("The fetch ended at its time limit of 60 s: 1 of 3 packets were not fetched."));
        QVERIFY(m_messages.isEmpty());
    }
};

QTEST_MAIN(TestFetch)
#include "test_gui_fetch.moc"
