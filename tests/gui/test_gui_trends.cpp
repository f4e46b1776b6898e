// The Trends window: the Window menu entry, the variables a capture updates as fields to
// choose, the plot following arriving packets (line and step), zoom and pan on the time
// axis, the cursor's values and the packet it selects, PNG and CSV export (the CLI's
// text), and "Show Trend" from the object browser and the NV browser.
#include "tests/gui/gui_fixture.h"

#include "gui/browser/browser_frame.h"
#include "gui/browser/properties_view.h"
#include "gui/browser/ob_browser_view.h"
#include "core/base/clock.h"
#include "core/capture/kuv_doc.h"
#include "core/capture/packet_log.h"
#include "core/netmgmt/node_db.h"
#include "gui/netmgmt/nv_browser_dlg.h"
#include "gui/packets/kuv_view.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"
#include "core/trends/trend_text.h"
#include "gui/trends/trend_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFile>
#include <QTemporaryDir>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>
#include <cstring>

namespace {

// SENSOR at 1/5 (domain length 0) with nvoTemp, selector 1, SNVT_temp_p.
CNetVar* AddSensor(CKuvDoc& doc)
{
    const uint8_t identity[14] = {4, 0, 0, 0, 0, 5, 'S', 'E', 'N', 'S', 'O', 'R'};
    doc.GetNodeList().AddNeuron(identity);
    CNeuron* node = doc.GetNodeList().GetAt(doc.GetNodeList().GetCount() - 1);
    uint8_t* e = node->DomainEntry(0);
    e[6] = 1;
    e[7] = 0x85;
    e[8] = 0;
    CNetVar* nv = node->GetOrCreateNetVar(0);
    nv->SetName("nvoTemp");
    const uint8_t config[3] = {0x40, 0x01, 0};
    nv->SetConfiguration(config);
    const uint8_t fixed[3] = {2, 0, 0};
    nv->SetFixed(fixed);
    const uint8_t descriptor[2] = {0, 105};
    nv->SetDescriptor(descriptor);
    return nv;
}

// An update of nvoTemp (hundredths of °C) at 10:20:second.500.
void AddUpdate(CKuvDoc& doc, int hundredths, int second)
{
    auto& list = doc.GetPacketList();
    auto packet = std::make_unique<CLON_Packet>();
    const std::vector<uint8_t> data = {0x80, 0x01, static_cast<uint8_t>(hundredths >> 8),
                                       static_cast<uint8_t>(hundredths)};
    packet->SetImage(static_cast<int32_t>(list.GetCount()) + 1,
                     FrameImage(SubnetNodeFrame(5, 7, data), 0, static_cast<uint8_t>(second), 0x20));
    packet->TakeTimeAndMarksFromImage();
    list.AddTail(std::move(packet));
}

}  // namespace

class TestTrends : public QObject {
    Q_OBJECT
private:
    CTestEnvironment m_env;
    std::unique_ptr<CKuvApp> m_app;
    CGuiDoc* m_doc = nullptr;
    CNetVar* m_nv = nullptr;
    QString m_chosen;

    CMainFrame& Frame() { return *m_app->MainFrame(); }
    CTrendView* OpenTrends()
    {
        Frame().RouteCommand(ECommandId::WindowTrends);
        return qobject_cast<CTrendView*>(Frame().ActiveView());
    }

private slots:
    void init()
    {
        m_app = StartApp(m_env);
        QVERIFY(m_app);
        m_doc = m_app->Documents().value(0);
        m_nv = AddSensor(m_doc->Doc());
        AddUpdate(m_doc->Doc(), 2100, 1);
        AddUpdate(m_doc->Doc(), 2150, 4);
        AddUpdate(m_doc->Doc(), 2200, 12);
        m_doc->Doc().UpdateAllViews(3);
        TrendFileChooser() = [this](const QString&, const QString&) { return m_chosen; };
    }
    void cleanup()
    {
        ForgetChanges(*m_app);
        m_app.reset();
    }

    void windowMenuOpensOneWindowPerDocument()
    {
        QStringList texts;
        for (QMenu* m : Frame().TopMenus())
            if (m->title() == "&Window")
                for (QAction* a : m->actions())
                    texts << a->text();
        QVERIFY(texts.contains("Tr&ends"));
        QVERIFY(Frame().QueryCommand(ECommandId::WindowTrends).enabled);
        CTrendView* view = OpenTrends();
        QVERIFY(view);
        QCOMPARE(Frame().ActiveFrame()->windowTitle(), QString("Trends - Untitled"));
        QCOMPARE(view->FieldList()->count(), 1);
        QCOMPARE(view->FieldList()->item(0)->text(), QString("SENSOR.nvoTemp (°C)"));
        QVERIFY(view->Series().isEmpty());  // nothing chosen yet
        CMyChildWnd* frame = Frame().ActiveFrame();
        QCOMPARE(OpenTrends(), view);
        QCOMPARE(Frame().ActiveFrame(), frame);
    }

    void plotFollowsThePacketsAsLinesOrSteps()
    {
        CTrendView* view = OpenTrends();
        view->FieldList()->item(0)->setCheckState(Qt::Checked);
        QCOMPARE(view->Series().size(), 1);
        QLineSeries* series = view->Series().first();
        QCOMPARE(series->count(), 3);
        QCOMPARE(series->at(1).y(), 21.5);
        QCOMPARE(series->at(1).x(), CTrendView::ChartX((10 * 3600 + 20 * 60 + 4) * 1000LL + 500));

        AddUpdate(m_doc->Doc(), 2050, 30);
        m_doc->Doc().UpdateAllViews(3);
        series = view->Series().first();
        QCOMPARE(series->count(), 4);
        // following: the time axis spans every update
        QCOMPARE(view->TimeAxis()->max().toMSecsSinceEpoch(),
                 static_cast<qint64>(CTrendView::ChartX((10 * 3600 + 20 * 60 + 30) * 1000LL + 500)));

        view->StepBox()->setChecked(true);
        series = view->Series().first();
        QCOMPARE(series->count(), 7);  // each value held until the next
        QCOMPARE(series->at(1).y(), 21.0);
        QCOMPARE(series->at(1).x(), series->at(2).x());
    }

    void wheelZoomsAndDragPansTheTimeAxis()
    {
        CTrendView* view = OpenTrends();
        view->FieldList()->item(0)->setCheckState(Qt::Checked);
        Frame().ActiveFrame()->resize(800, 600);
        QCoreApplication::processEvents();
        CTrendChartView* chart = view->ChartView();
        const QPoint centre = chart->chart()->plotArea().center().toPoint();
        const qint64 span = view->TimeAxis()->max().toMSecsSinceEpoch() - view->TimeAxis()->min().toMSecsSinceEpoch();
        QWheelEvent wheel(centre, chart->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart->viewport(), &wheel);
        const qint64 zoomed = view->TimeAxis()->max().toMSecsSinceEpoch() - view->TimeAxis()->min().toMSecsSinceEpoch();
        QVERIFY(zoomed < span);
        QVERIFY(!view->FollowBox()->isChecked());  // the user's range stays

        const qint64 before = view->TimeAxis()->min().toMSecsSinceEpoch();
        QTest::mousePress(chart->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseMove(chart->viewport(), centre + QPoint(60, 0));
        QTest::mouseRelease(chart->viewport(), Qt::LeftButton, Qt::NoModifier, centre + QPoint(60, 0));
        QVERIFY(view->TimeAxis()->min().toMSecsSinceEpoch() < before);  // dragged right: earlier times

        // packets arriving keep the range while not following
        const qint64 min = view->TimeAxis()->min().toMSecsSinceEpoch();
        AddUpdate(m_doc->Doc(), 2050, 50);
        m_doc->Doc().UpdateAllViews(3);
        QCOMPARE(view->TimeAxis()->min().toMSecsSinceEpoch(), min);
    }

    void cursorShowsValuesAndSelectsThePacket()
    {
        CKuvView* packets = PacketView(*m_doc);
        CTrendView* view = OpenTrends();
        view->FieldList()->item(0)->setCheckState(Qt::Checked);
        view->SetCursorTime((10 * 3600 + 20 * 60 + 10) * 1000LL);
        QCOMPARE(view->CursorPacket(), 2);
        QCOMPARE(view->CursorLabel()->text(), QString("10:20:10.000\nSENSOR.nvoTemp = 21.50 °C (packet 2)"));
        QCOMPARE(packets->SelectedIndex(), 1);

        // a click on the plot places the cursor
        view->SetCursorTime((10 * 3600 + 20 * 60 + 2) * 1000LL);
        QCOMPARE(packets->SelectedIndex(), 0);
        Frame().ActiveFrame()->resize(800, 600);
        QCoreApplication::processEvents();
        CTrendChartView* chart = view->ChartView();
        const QPointF at = chart->chart()->mapToPosition(
            QPointF(CTrendView::ChartX((10 * 3600 + 20 * 60 + 8) * 1000LL), 21.5), view->Series().first());
        QTest::mouseClick(chart->viewport(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        QCOMPARE(view->CursorPacket(), 2);
        QCOMPARE(packets->SelectedIndex(), 1);
        QVERIFY(view->CursorLabel()->text().endsWith("21.50 °C (packet 2)"));
    }

    void exportsThePictureAndTheCliText()
    {
        CTrendView* view = OpenTrends();
        view->FieldList()->item(0)->setCheckState(Qt::Checked);
        QTemporaryDir dir;
        m_chosen = dir.path() + "/trend";
        QVERIFY(view->ExportPng());
        QImage picture(dir.path() + "/trend.png");
        QVERIFY(!picture.isNull());

        const std::vector<const CTrendVariable*> variables = {view->Store().GetVariables().front().get()};
        QVERIFY(view->ExportCsv());
        QFile csv(dir.path() + "/trend.csv");
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll().toStdString(), TrendUpdatesText(variables, view->Store().GetSources(), true));
        csv.close();

        view->SliceBox()->setCurrentText("10 s slices");
        QVERIFY(view->ExportCsv());
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const std::string slices = csv.readAll().toStdString();
        QCOMPARE(slices, TrendSlicesText(variables, 10000, true));
        QVERIFY(slices.find("10:20:00.000,10:20:10.000,2,21.50,21.00,21.50,21.250\r\n") != std::string::npos);

        m_chosen.clear();  // cancelled
        QVERIFY(!view->ExportCsv());
    }

    void showTrendFromTheBrowsers()
    {
        Frame().RouteCommand(ECommandId::WindowBrowser);
        auto* browser = qobject_cast<CBrowserChildFrWnd*>(Frame().ActiveView());
        QVERIFY(browser);
        CObBrowserView* tree = browser->Tree();
        QTreeWidgetItem* nodes = tree->topLevelItem(0);
        tree->Expand(nodes);
        tree->Expand(nodes->child(0));
        QTreeWidgetItem* vars = nodes->child(0)->child(0);
        tree->Expand(vars);
        std::unique_ptr<QMenu> menu(tree->BuildContextMenu(vars->child(0)));
        QAction* show = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == "Show &Trend")
                show = a;
        QVERIFY(show);
        show->trigger();
        auto* view = qobject_cast<CTrendView*>(Frame().ActiveView());
        QVERIFY(view);
        QCOMPARE(view->Series().size(), 1);
        QCOMPARE(view->FieldList()->item(0)->checkState(), Qt::Checked);

        // the NV browser's list: the menu closes the dialog and names the NV
        CNvBrowserDlg dialog(m_doc->Doc());
        dialog.NodeList()->setCurrentRow(0);
        QCOMPARE(dialog.NvList()->count(), 1);
        const QPoint at = dialog.NvList()->visualItemRect(dialog.NvList()->item(0)).center();
        std::unique_ptr<QMenu> nvMenu(dialog.BuildNvContextMenu(at));
        QVERIFY(nvMenu);
        QCOMPARE(nvMenu->actions().first()->text(), QString("Show &Trend"));
        nvMenu->actions().first()->trigger();
        QCOMPARE(dialog.TrendNetVar(), m_nv);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    void packetLogsAddEarlierUpdates()
    {
        // The first two updates went to a packet log; the capture kept only the last.
        QTemporaryDir logs;
        QVERIFY(logs.isValid());
        QString file;
        {
            CSystemClock clock;
            CPacketLogWriter writer(m_doc->Doc(), logs.path().toStdString(), clock);
            QVERIFY(writer.Open());
            writer.Write(*m_doc->Doc().GetPacketList().GetAt(0));
            writer.Write(*m_doc->Doc().GetPacketList().GetAt(1));
            file = QString::fromStdString(writer.GetFileName());
        }
        m_doc->Doc().GetPacketList().RemoveHeadAndDelete(2);
        m_doc->Doc().UpdateAllViews(3);
        CTrendView* view = OpenTrends();
        QVERIFY(view);
        QCOMPARE(view->Store().GetSampleCount(), size_t{1});

        TrendLogChooser() = [file] { return QStringList{file}; };
        QVERIFY(view->AddLogs());
        QCOMPARE(view->Store().GetSampleCount(), size_t{3});
        const auto& samples = view->Store().GetVariables().front()->samples;
        QCOMPARE(samples.front().Value(0), 21.0);  // the log's first, then the capture's
        QCOMPARE(samples.back().Value(0), 22.0);
        QVERIFY(view->StatusLabel()->text().endsWith("2 packets from logs"));
        // The cursor on a log's update names it so and selects none of the capture's packets.
        view->FieldList()->item(0)->setCheckState(Qt::Checked);
        view->SetCursorTime(samples.front().timeMs);
        QVERIFY(view->CursorLabel()->text().contains("(packet 1 of a log)"));
        QCOMPARE(view->CursorPacket(), -1);
        view->SetCursorTime(samples.back().timeMs);
        QCOMPARE(view->CursorPacket(), 3);

        // A file that is no packet log adds nothing and says why.
        QFile other(logs.path() + "/notes.txt");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("not a log\n");
        other.close();
        TrendLogChooser() = [&] { return QStringList{other.fileName()}; };
        QVERIFY(!view->AddLogs());
        QCOMPARE(view->Store().GetSampleCount(), size_t{3});
        QVERIFY(view->StatusLabel()->text().startsWith(other.fileName()));
        TrendLogChooser() = [] { return QStringList(); };
    }
};

QTEST_MAIN(TestTrends)
#include "test_gui_trends.moc"
