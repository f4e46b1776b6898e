// The packet window: layout, pages, selection, keys, mouse and what it draws.

#include "tests/gui/gui_fixture.h"

#include "core/capture/kuv_doc.h"
#include "core/netmgmt/node_db.h"
#include "gui/packets/kuv_view.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <cstring>

namespace {

// Collects the regions painted on a widget.
class CPaintSpy : public QObject {
public:
    // Grows with each paint event and is not reset, so one spy serves one measurement.
    QRegion m_painted;
    // Only paint events are recorded. Returning false passes every event on, so the watched widget
    // still paints itself as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

}  // namespace

// Drives the packet view the way a user does, through commands routed by the main frame, key
// clicks and mouse clicks, and then reads back selection, page, scroll position and pixels. Packet
// indexes count from 0, pages from 1. Each test gets a new application from init, so nothing
// selected or captured in one test reaches the next.
class TestPacketView : public QObject {
    Q_OBJECT

private:
    // Declared before m_app, so it is destroyed after it. The environment lasts for the whole test
    // object, while the application is rebuilt for each test.
    CTestEnvironment m_env;
    std::unique_ptr<CKuvApp> m_app;
    // This pointer and m_view are looked up again in init, because cleanup destroys the
    // application they came from.
    CGuiDoc* m_doc = nullptr;
    CKuvView* m_view = nullptr;

    // Replaces the capture instead of adding to it, so a test may call it twice with different
    // counts. The views are told last, when the new packets are in place.
    void Fill(int n)
    {
        m_doc->Doc().DeletePackets(0);
        FillDocument(m_doc->Doc(), n);
        m_doc->Doc().UpdateAllViews(0);
    }
    bool Enabled(ECommandId id) { return m_app->MainFrame()->QueryCommand(id).enabled; }
    void Run(ECommandId id) { m_app->MainFrame()->RouteCommand(id); }
    // Gives the view a viewport of `rows` whole rows (and a bit).
    void SetVisibleRows(int rows)
    {
        // The view sits somewhere inside its child window, so the parents are climbed until the
        // cast finds that window.
        CMyChildWnd* frame = nullptr;
        for (QWidget* w = m_view->parentWidget(); w && !frame; w = w->parentWidget())
            frame = qobject_cast<CMyChildWnd*>(w);
        QVERIFY(frame);
        frame->showNormal();
        // Changing the frame's height can change the layout around the viewport, so the difference
        // is measured again and corrected up to three times, with events processed in between to
        // let the layout settle.
        for (int i = 0; i < 3; ++i) {
            // The extra half row keeps the division below stable. With rows of 36 pixels, 5 rows
            // give 180 + 18 = 198, and 198 / 36 is still 5 if the viewport ends up a few pixels
            // off.
            const int wanted = rows * m_view->RowHeight() + m_view->RowHeight() / 2;
            frame->resize(900, frame->height() + wanted - m_view->viewport()->height());
            QApplication::processEvents();
        }
        // A failed check returns from this helper only: the test is marked as failed, but its
        // calling function runs on.
        QCOMPARE(m_view->viewport()->height() / m_view->RowHeight(), rows);
    }

private slots:
    // Qt Test runs this before each test function and before each data row, and skips the test if
    // a check in here fails.
    void init()
    {
        m_app = StartApp(m_env);
        QVERIFY(m_app);
        m_doc = m_app->Documents().value(0);
        QVERIFY(m_doc);
        m_view = PacketView(*m_doc);
        QVERIFY(m_view);
        m_app->MainFrame()->resize(1200, 800);
        // Lets the new size reach the child windows before a test measures the viewport.
        QApplication::processEvents();
    }

    void cleanup()
    {
        // Has to come before the reset, as it works on the running application.
        ForgetChanges(*m_app);
        m_app.reset();
    }

    void emptyCaptureSelectsNothing()
    {
        // With no packets, -1 stands for no selection, and the commands that need a packet to go
        // to are disabled.
        QCOMPARE(m_view->SelectedIndex(), -1);
        QCOMPARE(m_view->Rows(), 0);
        QCOMPARE(m_view->FindCursor(), -1);
        QVERIFY(!Enabled(ECommandId::NextPage));
        QVERIFY(!Enabled(ECommandId::PrevPage));
        QVERIFY(!Enabled(ECommandId::ShowSelection));
        QVERIFY(!Enabled(ECommandId::ShowTrigger));
    }

    void pagesOf400_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("nextPage");
        QTest::addColumn<int>("rowsOnPage2");
        // 400 and 401 sit on either side of the page limit. With 1000 packets the second page is
        // full, holding indexes 400 to 799, and 200 are left for a third.
        QTest::newRow("400 packets: one page") << 400 << false << 0;
        QTest::newRow("401 packets: a second page of one row") << 401 << true << 1;
        QTest::newRow("1000 packets") << 1000 << true << 400;
    }
    void pagesOf400()
    {
        QFETCH(int, count);
        QFETCH(bool, nextPage);
        QFETCH(int, rowsOnPage2);
        Fill(count);
        m_view->SelectPacket(0);
        QCOMPARE(m_view->Page(), 1);
        QCOMPARE(m_view->Rows(), std::min(count, 400));
        QCOMPARE(Enabled(ECommandId::NextPage), nextPage);
        QVERIFY(!Enabled(ECommandId::PrevPage));
        // In the one-page case rowsOnPage2 is not looked at.
        if (nextPage) {
            Run(ECommandId::NextPage);
            QCOMPARE(m_view->Page(), 2);
            // Going forward selects the first packet of the new page: page 1 holds indexes 0 to
            // 399, so page 2 starts at 400.
            QCOMPARE(m_view->SelectedIndex(), 400);
            QCOMPARE(m_view->Rows(), rowsOnPage2);
            QVERIFY(Enabled(ECommandId::PrevPage));
        }
    }

    void prevPageSelectsTheLastPacketOfThePage()
    {
        Fill(1000);
        // 850 / 400 is 2, so the packet lies on the third page. Going back lands on 799, the
        // packet just before page 3 begins, and not on the first one of page 2.
        m_view->SelectPacket(850);
        QCOMPARE(m_view->Page(), 3);
        Run(ECommandId::PrevPage);
        QCOMPARE(m_view->Page(), 2);
        QCOMPARE(m_view->SelectedIndex(), 799);
    }

    void rowHeightFollowsTheLineTypes()
    {
        Fill(10);
        // Two line types are on at the start, each 16 pixels high, plus a gap of 4: 36 in all. The
        // hexadecimal line makes it 52.
        QCOMPARE(m_view->RowHeight(), 2 * 16 + 4);
        Run(ECommandId::ShowHex);
        QCOMPARE(m_view->RowHeight(), 3 * 16 + 4);
        QVERIFY(m_app->MainFrame()->QueryCommand(ECommandId::ShowHex).checked);
        // Each command toggles its line type. All three are on at this point, so one run of each
        // turns everything off.
        Run(ECommandId::ShowAddress);
        Run(ECommandId::ShowData);
        Run(ECommandId::ShowHex);
        QVERIFY(!m_view->ShowsAddress() && !m_view->ShowsData() && !m_view->ShowsHex());
        // No line type: one line height and the gap.
        QCOMPARE(m_view->RowHeight(), 16 + 4);
        // The scroll maximum plus the viewport height is the height that can be reached, which
        // must cover ten rows of 20 pixels. It may be more, because a short list leaves the
        // maximum at 0.
        QCOMPARE(m_view->verticalScrollBar()->maximum() + m_view->viewport()->height() >= 10 * 20, true);
    }

    void hexadecimalWithShiftSwitchesTheLinesOn()
    {
        Fill(3);
        QWindow* window = m_app->MainFrame()->windowHandle();
        QVERIFY(window);
        // The key goes to the window, not to the view, so that Shift counts as held while the
        // command runs.
        QTest::keyPress(window, Qt::Key_Shift, Qt::ShiftModifier);
        Run(ECommandId::ShowHex);
        QVERIFY(m_view->ShowsHex());
        // A plain toggle would switch the lines off here; with Shift held they stay on.
        Run(ECommandId::ShowHex);
        QVERIFY(m_view->ShowsHex());
        QTest::keyRelease(window, Qt::Key_Shift, Qt::NoModifier);
        Run(ECommandId::ShowHex);
        QVERIFY(!m_view->ShowsHex());
    }

    void keysMoveTheSelection()
    {
        Fill(100);
        SetVisibleRows(5);
        m_view->setFocus();
        // A page key moves by one row less than fits: 1 + 4 = 5 going down, and from 4 back to 0
        // going up.
        const int n = 4;  // whole rows visible - 1
        QTest::keyClick(m_view, Qt::Key_Home);
        QCOMPARE(m_view->SelectedIndex(), 0);
        QTest::keyClick(m_view, Qt::Key_Down);
        QCOMPARE(m_view->SelectedIndex(), 1);
        QTest::keyClick(m_view, Qt::Key_PageDown);
        QCOMPARE(m_view->SelectedIndex(), 1 + n);
        QTest::keyClick(m_view, Qt::Key_Up);
        QCOMPARE(m_view->SelectedIndex(), n);
        QTest::keyClick(m_view, Qt::Key_PageUp);
        QCOMPARE(m_view->SelectedIndex(), 0);
        // At the first packet, Up leaves the selection where it is.
        QTest::keyClick(m_view, Qt::Key_Up);
        QCOMPARE(m_view->SelectedIndex(), 0);
        QTest::keyClick(m_view, Qt::Key_End);
        QCOMPARE(m_view->SelectedIndex(), 99);
        // The selected row is kept inside the window.
        const int top = m_view->RowTopOfPacket(99) - m_view->verticalScrollBar()->value();
        QVERIFY(top >= 0 && top + m_view->RowHeight() <= m_view->viewport()->height());
        // Return leaves the selection alone.
        QTest::keyClick(m_view, Qt::Key_Return);
        QCOMPARE(m_view->SelectedIndex(), 99);
    }

    void downOnTheLastRowOfAPageOpensTheNextPageAtTheTop()
    {
        Fill(450);
        // Index 399 is the last row of page 1, so one step down has to change the page as well as
        // the selection.
        m_view->SelectPacket(399);
        m_view->setFocus();
        QTest::keyClick(m_view, Qt::Key_Down);
        QCOMPARE(m_view->SelectedIndex(), 400);
        QCOMPARE(m_view->Page(), 2);
        QCOMPARE(m_view->verticalScrollBar()->value(), 0);
    }

    void movingPastTheLastPacketFetchesFromTheAnalyzer()
    {
        // Fetches are now answered from m_waiting, so the test decides how many packets can
        // arrive.
        CFakeLink* link = UseFakeLink(*m_app);
        Fill(20);
        SetVisibleRows(5);
        m_view->setFocus();
        for (int i = 0; i < 10; ++i)
            link->m_waiting.push_back(FrameImage(SubnetNodeFrame(3, 4, {0x80, 0x10, 0x01, 0x02})));

        // Page Down two rows above the last packet: the last is selected and 2 fetched.
        m_view->SelectPacket(17);
        // The step is 4 rows: 17 + 4 = 21, which is two past the last index, 19. Fetching two
        // brings the count to 22 and makes 21 a valid index.
        QTest::keyClick(m_view, Qt::Key_PageDown);
        // the packets come from the link thread
        QTRY_VERIFY(!m_app->IsFetching());
        QCOMPARE(m_doc->Doc().GetPacketList().GetCount(), size_t(22));
        QCOMPARE(m_view->SelectedIndex(), 21);

        // The selection is on the last packet again, so a single step down fetches a single
        // packet.
        QTest::keyClick(m_view, Qt::Key_Down);
        QTRY_VERIFY(!m_app->IsFetching());
        QCOMPARE(m_doc->Doc().GetPacketList().GetCount(), size_t(23));
        QCOMPARE(m_view->SelectedIndex(), 22);

        // Nothing waiting: Down at the end does nothing.
        link->m_waiting.clear();
        QTest::keyClick(m_view, Qt::Key_Down);
        QTRY_VERIFY(!m_app->IsFetching());
        QCOMPARE(m_doc->Doc().GetPacketList().GetCount(), size_t(23));
        QCOMPARE(m_view->SelectedIndex(), 22);
    }

    void clickSelectsTheRowUnderThePointer()
    {
        Fill(30);
        m_view->SelectPacket(0);
        const int rh = m_view->RowHeight();
        // Half a row below the top of row 3, well away from its edges. Selecting packet 0 first
        // puts the list at its top, so the viewport's y is also the list's y.
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(100, 3 * rh + rh / 2));
        QCOMPARE(m_view->SelectedIndex(), 3);

        Fill(4);
        m_view->SelectPacket(0);
        // Ten rows down there is nothing, as the list has four. The click falls back to the last
        // packet, index 3.
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, QPoint(100, 10 * rh + 2));
        QCOMPARE(m_view->SelectedIndex(), 3);
    }

    void showTriggerFindsThePacketOrDisablesItself()
    {
        CFakeLink* link = UseFakeLink(*m_app);
        for (int i = 0; i < 5; ++i)
            link->m_waiting.push_back(FrameImage(SubnetNodeFrame(2, 9, {0x80, 0x20, static_cast<uint8_t>(i)})));
        // Five frames are waiting, but the trigger comes with the third, so the capture stops at
        // three packets and leaves the rest.
        link->m_toTrigger = 3;
        Run(ECommandId::GetUntilTrigger);
        CKuvDoc& doc = m_doc->Doc();
        QCOMPARE(doc.GetPacketList().GetCount(), size_t(3));
        // The trigger is remembered by packet number, not by index, and 0 means there is none.
        QCOMPARE(doc.GetTriggerPacketNumber(), doc.GetPacketList().GetAt(2)->GetNumber());
        m_view->SelectPacket(0);
        QVERIFY(Enabled(ECommandId::ShowTrigger));
        Run(ECommandId::ShowTrigger);
        QCOMPARE(m_view->SelectedIndex(), 2);

        doc.DeletePackets(3);
        doc.UpdateAllViews(0);
        // The trigger's packet is no longer in the list. After this run the number is 0 and the
        // command is disabled.
        Run(ECommandId::ShowTrigger);
        QCOMPARE(doc.GetTriggerPacketNumber(), 0);
        QVERIFY(!Enabled(ECommandId::ShowTrigger));
    }

    void drawsOnlyTheRowsInTheClip()
    {
        Fill(400);
        m_view->SelectPacket(0);
        // Painting into an image lets the test choose the clip itself, without waiting for a paint
        // event.
        QImage image(m_view->viewport()->size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        const int rh = m_view->RowHeight();
        // This clip starts one pixel inside row 2 and ends one pixel before its end. With 36-pixel
        // rows it covers y 73 to 106 of a row spanning 72 to 107, so a single row is due.
        m_view->DrawRows(painter, QRect(0, 2 * rh + 1, 400, rh - 2));
        QCOMPARE(m_view->LastDrawnRows(), 1);
        // The clip ends one pixel short of the tenth row's end, and a row that is only partly
        // covered still counts.
        m_view->DrawRows(painter, QRect(0, 0, 400, 10 * rh - 1));
        QCOMPARE(m_view->LastDrawnRows(), 10);
    }

    void theArrowStaysClearOfALongSourceName()
    {
        // 1/5 known as "OFFICE12 [OFF102]": its text ends right at the arrow's column
        const std::uint8_t identity[14] = {1, 2, 3, 4, 5, 6, 'O', 'F', 'F', 'I', 'C', 'E', '1', '2'};
        m_doc->Doc().GetNodeList().AddNeuron(identity);
        CNeuron* node = m_doc->Doc().GetNodeList().GetAt(0);
        std::memcpy(node->ConfigImage().data() + 2, "OFF102", 6);
        std::uint8_t* e = node->DomainEntry(0);
        // Byte 6 takes the subnet and byte 7 the node with the top bit set: 0x80 | 5 is 0x85.
        e[6] = 1;
        e[7] = 0x80 | 5;
        e[8] = 0;
        node->DomainEntry(1)[8] = 0xFF;
        Fill(1);
        const int cw = m_view->CharWidth();
        const int rh = m_view->RowHeight();
        QImage image(100 * cw, rh, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        m_view->DrawRows(painter, image.rect());
        painter.end();
        // Looks at the height of the first text line only, so that the lines below it in the same
        // row can't count as ink.
        const auto inked = [&image](int x) {
            for (int y = 0; y < CKuvView::kLineHeight; ++y)
                if (QColor(image.pixel(x, y)).lightness() < 160)
                    return true;
            return false;
        };
        // the arrow is the first ink at or after its column; a blank of at least a
        // character's width lies before it
        int arrow = 57 * cw;
        // Stops at the image's edge if nothing was drawn.
        while (arrow < image.width() && !inked(arrow))
            ++arrow;
        int blank = 0;
        while (blank < arrow && !inked(arrow - 1 - blank))
            ++blank;
        // Two pixels less than a character are accepted. A name running up to the arrow would
        // leave a blank of about 0.
        QVERIFY2(blank >= cw - 2, qPrintable(QString("%1 blank pixels, a character is %2").arg(blank).arg(cw)));
        if (qEnvironmentVariableIsSet("QUINTAR_PRINT_DIR"))
            image.save(qEnvironmentVariable("QUINTAR_PRINT_DIR") + "/arrow.png");
    }

    void selectionBandSeparatorAndColumns()
    {
        Fill(60);
        m_view->SelectPacket(0);
        m_view->verticalScrollBar()->setValue(0);
        QApplication::processEvents();
        // Grabbing renders the viewport as it would appear, selection colour included.
        const QImage image = m_view->viewport()->grab().toImage();
        const int rh = m_view->RowHeight();
        // A blank spot of the selected row's first line (between number and time) is light cyan.
        const int cw = m_view->CharWidth();
        QCOMPARE(QColor(image.pixel(cw * 5 + 2, 3)), QColor(128, 255, 255));
        // The next row is not tinted.
        QCOMPARE(QColor(image.pixel(cw * 5 + 2, rh + 3)), QColor(Qt::white));
        // Packet 51 carries the separator mark: a dotted red line 2 pixels above its row.
        m_view->SelectPacket(50);
        // Scrolls the row to two rows below the top, so the separator above it falls inside the
        // picture.
        m_view->verticalScrollBar()->setValue(m_view->RowTopOfPacket(50) - 2 * rh);
        QApplication::processEvents();
        const QImage second = m_view->viewport()->grab().toImage();
        const int y = m_view->RowTopOfPacket(50) - m_view->verticalScrollBar()->value() - 2;
        int red = 0;
        // Each matching pixel adds 1. Over 200 pixels a solid line would give 200 and a missing
        // one 0, so a count between 50 and 150 shows a dotted one.
        for (int x = 0; x < 200; ++x)
            red += QColor(second.pixel(x, y)) == QColor(255, 0, 0);
        QVERIFY2(red > 50 && red < 150, qPrintable(QString::number(red)));
        // Column table: code 9 is left of code 8.
        QCOMPARE(CKuvView::ColumnPosition(9), 57);
        QCOMPARE(CKuvView::ColumnPosition(8), 67);
        QCOMPARE(CKuvView::ColumnPosition(0), 0);
        QCOMPARE(CKuvView::ColumnPosition(48), 48);
    }

    void selectionChangeRepaintsTwoRows()
    {
        Fill(50);
        m_view->SelectPacket(5);
        // Delivers the paints still pending from the fill and the first selection, which would
        // otherwise be counted by the spy.
        QApplication::processEvents();
        CPaintSpy spy;
        m_view->viewport()->installEventFilter(&spy);
        m_view->SelectPacket(6);
        QApplication::processEvents();
        m_view->viewport()->removeEventFilter(&spy);
        const int rh = m_view->RowHeight();
        const int scroll = m_view->verticalScrollBar()->value();
        // Rows 5 and 6 are neighbours, so the old and the new selection together make one box two
        // rows high, starting at row 5. Repainting the whole viewport would give a taller box.
        QCOMPARE(spy.m_painted.boundingRect().top(), 5 * rh - scroll);
        QCOMPARE(spy.m_painted.boundingRect().height(), 2 * rh);
    }
};

QTEST_MAIN(TestPacketView)
#include "test_gui_packet_view.moc"
