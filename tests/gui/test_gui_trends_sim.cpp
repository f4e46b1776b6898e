// The Trends window on a real run, as a new user makes one: the demo network scanned and
// recorded from kuv-sim with the command line, opened as one document with its nodes, the
// room temperature and its setpoint chosen in one plot. The plotted points are the rows
// quintar trend prints, and the window's CSV export is the CLI's text.
// With QUINTAR_TREND_SHOTS=DIR the window is saved there as guide-trends.png.

#include "tests/e2e/capture_sim_process.h"
#include "tests/e2e/cli_process.h"
#include "tests/gui/gui_fixture.h"

#include "core/app/app_context.h"
#include "core/capture/kuv_doc.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"
#include "gui/trends/trend_view.h"

#include <QCheckBox>
#include <QFile>
#include <QLineSeries>
#include <QListWidget>
#include <QTest>

#include <cstdio>

namespace {

const QString kTemp = "0A040004 [ROOM12].nvoTemp";
const QString kSetpoint = "0A040004 [ROOM12].nviSetpt[0]";

struct SRow {
    int64_t timeMs = 0;
    double value = 0;
};

// The CLI's CSV rows by variable: time, packet, source, variable, raw, then a column per
// variable field, filled on that variable's rows.
QMap<QString, QList<SRow>> RowsByVariable(const QByteArray& csv)
{
    QMap<QString, QList<SRow>> rows;
    const QList<QByteArray> lines = csv.split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines[i].trimmed().split(',');
        if (f.size() < 6)
            continue;
        int h = 0, m = 0, s = 0, ms = 0;
        if (std::sscanf(f[0].constData(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4)
            continue;
        for (int c = 5; c < f.size(); ++c)
            if (!f[c].isEmpty())
                rows[QString::fromUtf8(f[3])].append({((h * 60LL + m) * 60 + s) * 1000 + ms, f[c].toDouble()});
    }
    return rows;
}

}  // namespace

class TestTrendsWithSimulator : public QObject {
    Q_OBJECT

    CTestEnvironment m_env;

    // Saves a picture of a window when pictures are asked for.
    static void Shot(QWidget& widget, const char* name) { SaveShot(widget, "QUINTAR_TREND_SHOTS", name); }

private slots:
    void roomTemperatureAndSetpointFromARecording()
    {
        // The setpoint steps every 120 s of curve time (seconds since the start plus the
        // seed): seed 90 puts a step inside the recording after a scan of 5 to 25 s.
        CCaptureSim sim;
        QVERIFY(sim.Start({"--seed", "90", "--rate", "5", "--exit-after", "300"}));
        const std::string dir = m_env.Path("").toStdString();
        const std::string nodes = dir + "scan.kuv", capture = dir + "capture.kuv";
        SCliRun run = RunQuintar({"scan", "--port", sim.Path(), "-o", nodes}, dir, 0, 120);
        QVERIFY2(run.status == 0, run.err.c_str());
        bool ok = false;
        const std::vector<std::string> clock = sim.Control("clock", &ok);
        double channel = 0, curve = 0;
        QVERIFY(ok && clock.size() == 1 &&
                std::sscanf(clock[0].c_str(), "channel time %lf s, curve time %lf s", &channel, &curve) == 2);
        run =
            RunQuintar({"capture", "--port", sim.Path(), "--seconds", "30", "--mode", "1", "-o", capture}, dir, 0, 120);
        QVERIFY2(run.status == 0, run.err.c_str());
        sim.Stop();

        // One document with the packets and the scanned nodes, as after a scan while recording.
        const QString combined = m_env.Path("combined.kuv");
        {
            CAppContext context;
            CKuvDoc doc(context);
            std::string error;
            QVERIFY2(doc.LoadFile(capture, error), error.c_str());
            QVERIFY2(doc.UseNodesOfFile(nodes, error), error.c_str());
            QVERIFY2(doc.SaveFile(combined.toStdString(), error), error.c_str());
        }
        auto app = StartApp(m_env);
        QVERIFY(app);
        CMainFrame& frame = *app->MainFrame();
        CGuiDoc* doc = app->OpenDocumentFile(combined);
        QVERIFY(doc);
        frame.RouteCommand(ECommandId::WindowTrends);
        auto* view = qobject_cast<CTrendView*>(frame.ActiveView());
        QVERIFY(view);
        for (const QString& name : {kTemp, kSetpoint}) {
            const auto found = view->FieldList()->findItems(name + " (°C)", Qt::MatchExactly);
            QCOMPARE(found.size(), 1);
            found.first()->setCheckState(Qt::Checked);
        }
        QCOMPARE(view->Series().size(), 2);

        // The CLI with the variables in the window's order (the order of their first update).
        std::vector<std::string> args = {"trend", combined.toStdString(), "--csv"};
        for (QLineSeries* series : view->Series())
            args.insert(args.end(), {"--nv", series->name().toStdString()});
        run = RunQuintar(args, dir, 0, 120);
        QVERIFY2(run.status == 0, run.err.c_str());
        const QByteArray cliCsv = QByteArray::fromStdString(run.out);
        const QMap<QString, QList<SRow>> rows = RowsByVariable(cliCsv);

        // Each series: the CLI's rows of its variable, point for point.
        QStringList plotted;
        for (QLineSeries* series : view->Series()) {
            plotted << series->name();
            const QList<SRow>& expected = rows.value(series->name());
            QVERIFY2(expected.size() >= 3, qPrintable(series->name()));
            QCOMPARE(series->count(), expected.size());
            for (int p = 0; p < series->count(); ++p) {
                QCOMPARE(series->at(p).x(), CTrendView::ChartX(expected[p].timeMs));
                QCOMPARE(series->at(p).y(), expected[p].value);
            }
        }
        plotted.sort();
        QCOMPARE(plotted, QStringList({kSetpoint, kTemp}));  // sorted
        // The recording is long enough to see both curves move.
        auto moves = [](const QList<SRow>& r) {
            for (const SRow& x : r)
                if (x.value != r.first().value)
                    return true;
            return false;
        };
        QVERIFY(moves(rows.value(kTemp)));
        // The knob turns when the recording spans a step (not when a slow scan made it miss one).
        if (static_cast<long>((curve + 5) / 120) != static_cast<long>((curve + 25) / 120))
            QVERIFY(moves(rows.value(kSetpoint)));

        // Export CSV writes the CLI's text.
        const QString exported = m_env.Path("trend.csv");
        TrendFileChooser() = [&exported](const QString&, const QString&) { return exported; };
        QVERIFY(view->ExportCsv());
        QFile csv(exported);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll(), cliCsv);
        TrendFileChooser() = nullptr;

        if (!qEnvironmentVariable("QUINTAR_TREND_SHOTS").isEmpty()) {
            view->StepBox()->setChecked(true);  // the knob's turns as steps
            frame.resize(1200, 640);
            frame.show();
            frame.ActiveFrame()->showMaximized();
            Shot(frame, "guide-trends.png");
        }
        for (CGuiDoc* d : app->Documents())
            d->Doc().SetModifiedFlag(false);
    }
};

QTEST_MAIN(TestTrendsWithSimulator)
#include "test_gui_trends_sim.moc"
