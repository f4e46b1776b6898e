// The Transactions window: its command in the Window menu and the Analyzer tool bar, the
// same rows as `quintar transactions` prints for the saved capture, failed ones in red,
// the failed and node filters, sorting, the per-node summary, selecting a transaction in
// the packet window, following new packets, and the failed share in the statistics window.
#include "tests/gui/gui_fixture.h"

#include "core/capture/kuv_doc.h"
#include "gui/packets/kuv_view.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"
#include "gui/interchange/interchange_commands.h"
#include "gui/stats/stats_view.h"
#include "gui/transactions/transactions_view.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineSeries>
#include <QMenu>
#include <QProcess>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>

namespace {

using Bytes = std::vector<uint8_t>;

// 1/5 -> 1/6 acknowledged (tid 3), answered after 12 ms; 1/6 -> 1/7 acknowledged
// (tid 4) twice, never answered; 1/5 -> 1/7 request (tid 5), answered.
const std::vector<std::pair<Bytes, int>> kTraffic = {
    {{0x01, 0x09, 0x01, 0x85, 0x01, 0x86, 0x2A, 0x03, 0x80, 0x01, 0x12, 0x34}, 0},
    {{0x00, 0x09, 0x01, 0x86, 0x01, 0x85, 0x2A, 0x23}, 12},
    {{0x01, 0x09, 0x01, 0x86, 0x01, 0x87, 0x2A, 0x04, 0x62, 0x01}, 100},
    {{0x01, 0x09, 0x01, 0x86, 0x01, 0x87, 0x2A, 0x04, 0x62, 0x01}, 300},
    {{0x01, 0x19, 0x01, 0x85, 0x01, 0x87, 0x2A, 0x05, 0x73, 0x02}, 9000},
    {{0x00, 0x19, 0x01, 0x87, 0x01, 0x85, 0x2A, 0x25, 0x33, 0x02, 0x01}, 9020},
};

void AddPackets(CKuvDoc& doc, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        const auto& [frame, ms] = kTraffic[i];
        auto packet = std::make_unique<CLON_Packet>();
        QVERIFY(packet->SetImage(static_cast<int32_t>(i + 1), FrameImage(frame)));
        packet->SetTime(10, 20, static_cast<uint8_t>(ms / 1000), static_cast<uint16_t>(ms % 1000));
        doc.GetPacketList().AddTail(std::move(packet));
    }
    doc.UpdateAllViews(3);
}

QStringList ModelLines(const QAbstractItemModel& model)
{
    QStringList lines;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model.columnCount(); ++c)
            cells << model.index(r, c).data().toString();
        lines << cells.join('\t');
    }
    return lines;
}

}  // namespace

class TestTransactions : public QObject {
    Q_OBJECT
private:
    CTestEnvironment m_env;
    std::unique_ptr<CKuvApp> m_app;

    CMainFrame& Frame() { return *m_app->MainFrame(); }
    CGuiDoc& Doc() { return *Frame().ActiveDocument(); }

    CTransactionsView* OpenWindow()
    {
        QAction* action =
            Frame().findChild<QAction*>(QString("cmd%1").arg(CommandNumber(ECommandId::WindowTransactions)));
        if (!action)
            return nullptr;
        Frame().UpdateCommandUI();
        action->trigger();
        CMyChildWnd* child = Frame().ActiveFrame();
        return child ? qobject_cast<CTransactionsView*>(child->widget()) : nullptr;
    }

private slots:
    void init()
    {
        m_app = StartApp(m_env);
        QVERIFY(m_app);
        QVERIFY(Frame().ActiveDocument());
    }

    void cleanup() { ExitApp(m_app); }

    void commandInWindowMenuAndAnalyzerBar()
    {
        QAction* action =
            Frame().findChild<QAction*>(QString("cmd%1").arg(CommandNumber(ECommandId::WindowTransactions)));
        QVERIFY(action);
        bool inMenu = false;
        for (QMenu* m : Frame().TopMenus())
            if (m->title() == "&Window")
                inMenu = inMenu || m->actions().contains(action);
        QVERIFY(inMenu);
        auto* bar = Frame().findChild<QToolBar*>("AnalyzerBar");
        QVERIFY(bar && bar->actions().contains(action));
        QVERIFY(!action->icon().isNull());
        Frame().UpdateCommandUI();
        QVERIFY(action->isEnabled());

        // one window per document: the command brings it back
        CTransactionsView* view = OpenWindow();
        QVERIFY(view);
        QCOMPARE(Frame().ActiveFrame()->windowTitle(), QString("Transactions - Untitled"));
        Frame().ShowWindowOfKind(EWindowKind::Packets);
        QCOMPARE(OpenWindow(), view);
    }

    void rowsEqualTheCommandLine()
    {
        AddPackets(Doc().Doc(), 0, kTraffic.size());
        CTransactionsView* view = OpenWindow();
        QVERIFY(view);
        QTableView* table = view->Table();
        QCOMPARE(table->model()->rowCount(), 3);

        const QString path = m_env.Path("transactions.kuv");
        std::string error;
        QVERIFY2(Doc().Doc().SaveFile(path.toStdString(), error), error.c_str());
        for (const bool failed : {false, true}) {
            view->findChild<QCheckBox*>("failedOnly")->setChecked(failed);
            QProcess cli;
            cli.start(QUINTAR_CLI_PATH,
                      failed ? QStringList{"transactions", path, "--failed"} : QStringList{"transactions", path});
            QVERIFY(cli.waitForFinished(20000));
            QCOMPARE(cli.exitCode(), 0);
            QStringList lines = QString::fromUtf8(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            QVERIFY(!lines.isEmpty());
            lines.removeFirst();  // the header
            QCOMPARE(ModelLines(*table->model()), lines);
        }
        // the failed transaction in red
        QCOMPARE(table->model()->rowCount(), 1);
        QCOMPARE(table->model()->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(220, 0, 0));
        view->findChild<QCheckBox*>("failedOnly")->setChecked(false);
        QVERIFY(!table->model()->index(0, 0).data(Qt::ForegroundRole).isValid());

        // by node
        auto* nodes = view->findChild<QComboBox*>("nodeFilter");
        QCOMPARE(nodes->count(), 4);  // all, 1/5, 1/6, 1/7
        nodes->setCurrentText("1/7");
        QCOMPARE(table->model()->rowCount(), 2);
        nodes->setCurrentIndex(0);
        QCOMPARE(table->model()->rowCount(), 3);

        // sorted by transmissions, most first, numbers as numbers
        table->sortByColumn(transaction_column::kTransmissions, Qt::DescendingOrder);
        QCOMPARE(table->model()->index(0, transaction_column::kNumber).data().toString(), QString("2"));

        // the per-node summary beside the table
        auto* summary = view->findChild<QTableWidget*>("nodeSummary");
        QCOMPARE(summary->rowCount(), 3);
    }

    void selectingShowsThePacketsAndFollowsTheCapture()
    {
        AddPackets(Doc().Doc(), 0, 3);
        CTransactionsView* view = OpenWindow();
        QVERIFY(view);
        QTableView* table = view->Table();
        QCOMPARE(table->model()->rowCount(), 2);
        QCOMPARE(table->model()->index(1, transaction_column::kOutcome).data().toString(), QString("open"));

        table->selectRow(1);
        CKuvView* packets = PacketView(Doc());
        QVERIFY(packets);
        QCOMPARE(packets->SelectedIndex(), 2);
        QVERIFY(packets->MarkedPackets().isEmpty());

        // more packets arrive: the open transaction gets its retry, a new one starts
        AddPackets(Doc().Doc(), 3, kTraffic.size());
        QCOMPARE(table->model()->rowCount(), 3);
        QCOMPARE(table->model()->index(1, transaction_column::kOutcome).data().toString(), QString("no answer"));
        QVERIFY(table->selectionModel()->isRowSelected(1, {}));
        // the packet window went on to the newest packet; the refresh did not pull it back
        QCOMPARE(packets->SelectedIndex(), static_cast<int>(kTraffic.size()) - 1);

        table->selectRow(0);
        QCOMPARE(packets->SelectedIndex(), 0);
        QCOMPARE(packets->MarkedPackets(), (QSet<int32_t>{2}));
    }

    void statisticsShowTheFailedShare()
    {
        AddPackets(Doc().Doc(), 0, kTraffic.size());
        QVERIFY(RunInterchangeCommand(Frame(), ECommandId::WindowStatistics));
        auto* view = qobject_cast<CStatsView*>(Frame().ActiveFrame()->widget());
        QVERIFY(view);
        // second 0: two transactions, one failed; second 9: one, answered
        QCOMPARE(view->FailedSeries()->count(), 2);
        QCOMPARE(view->FailedSeries()->at(0), QPointF(0, 50));
        QCOMPARE(view->FailedSeries()->at(1), QPointF(9, 0));
    }
};

QTEST_MAIN(TestTransactions)
#include "test_gui_transactions.moc"
