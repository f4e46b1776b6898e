// How long the window stays unanswered while the application talks to the analyzer: a
// 10 ms timer in the GUI thread records how late each of its ticks fires (p50, p99, max)
// during (a) recording with Auto Get on the simulator's line model at 115200 baud with
// more traffic than the line can fetch, (b) the whole scan of the demo network and (c)
// Node Information's Show Status (Query Status) on a node that does not answer, (d)
// Get until Find over a buffer of recorded packets and (e) Activate and Deactivate
// Filters behind a running fetch batch.
//
// QUINTAR_LAG_SECONDS sets the length of (a) (default 10), QUINTAR_LAG_RATE the
// simulator's traffic scale (default 500), QUINTAR_LAG_PACKETS the buffer of (d) (default 600).

#include "tests/gui/gui_fixture.h"

#include "core/capture/filter_doc.h"
#include "core/capture/kuv_doc.h"
#include "core/link/analyzer_link.h"
#include "core/netmgmt/node_db.h"
#include "core/capture/find_criteria.h"
#include "gui/find/packet_commands.h"
#include "gui/packets/kuv_view.h"
#include "gui/netmgmt/node_info_dlg.h"
#include "gui/netmgmt/scan_dlg.h"
#include "gui/shell/command_table.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/link_jobs.h"
#include "gui/shell/main_frame.h"
#include "gui/shell/qt_profile.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// A 10 ms timer that records how late each tick fires.
class CLagProbe {
public:
    static constexpr int kPeriodMs = 10;

    CLagProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kPeriodMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0)
                m_lagsMs.push_back(std::max(0.0, (now - m_last) / 1e6 - kPeriodMs));
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    void Stop() { m_timer.stop(); }

    double Percentile(double p) const
    {
        if (m_lagsMs.empty())
            return 0;
        std::vector<double> sorted = m_lagsMs;
        std::sort(sorted.begin(), sorted.end());
        const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(p / 100.0 * (sorted.size() - 1) + 0.5));
        return sorted[at];
    }
    double Max() const { return m_lagsMs.empty() ? 0 : *std::max_element(m_lagsMs.begin(), m_lagsMs.end()); }
    size_t Ticks() const { return m_lagsMs.size(); }

    void Report(benchmark::State& state, const char* what) const
    {
        state.counters["p50_ms"] = Percentile(50);
        state.counters["p99_ms"] = Percentile(99);
        state.counters["max_ms"] = Max();
        state.counters["ticks"] = static_cast<double>(Ticks());
        std::printf("lag %-28s p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms  (%zu ticks)\n", what, Percentile(50),
                    Percentile(99), Max(), Ticks());
        std::fflush(stdout);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    std::vector<double> m_lagsMs;
};

// Runs the event loop until done() holds or timeoutMs have passed.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

struct CLagSetup {
    CTestEnvironment env;
    std::unique_ptr<CKuvApp> app;
    std::function<int(QDialog&)> onDialog;

    CMainFrame& Frame() { return *app->MainFrame(); }
    CKuvDoc& Doc() { return Frame().ActiveDocument()->Doc(); }
    void Control(const QString& line) { SimControl(*app, line, 0); }
};

CLagSetup* g_setup = nullptr;

int ScanDialog(QDialog& d, CLagProbe* probe)
{
    auto* dlg = qobject_cast<CScanDlg*>(&d);
    if (!dlg)
        return QDialog::Rejected;
    dlg->ScanButton()->click();
    QTimer::singleShot(600000, dlg, &QDialog::reject);
    const int result = dlg->exec();
    if (probe)
        probe->Stop();
    return result;
}

void ScanOnce(CLagProbe* probe)
{
    g_setup->onDialog = [probe](QDialog& d) { return ScanDialog(d, probe); };
    g_setup->Frame().RouteCommand(ECommandId::ScanNetwork);
    g_setup->onDialog = nullptr;
}

void BM_LagAutoGet(benchmark::State& state)
{
    const int seconds = std::max(1, qEnvironmentVariableIntValue("QUINTAR_LAG_SECONDS"));
    for (auto _ : state) {
        CKuvDoc& doc = g_setup->Doc();
        const size_t before = doc.GetPacketList().GetCount();
        const int32_t numberBefore = doc.GetPacketNumber();
        CLagProbe probe;
        g_setup->app->StartRecordingWithAutoFetch();
        SpinUntil([] { return false; }, (seconds > 1 ? seconds : 10) * 1000);
        probe.Stop();
        probe.Report(state, "Auto Get, line model");
        const int32_t fetched =
            (doc.GetPacketNumber() - numberBefore + CKuvDoc::kPacketNumberModulus) % CKuvDoc::kPacketNumberModulus;
        state.counters["fetched"] = fetched;
        state.counters["kept"] = static_cast<double>(doc.GetPacketList().GetCount() - before);
        // still waiting in the analyzer: the traffic outran the line
        state.counters["waiting"] = g_setup->app->Context().GetLink()->GetStatusBlock().packetsInBuffer;
        // Auto Get off, recording stopped, the last batch ended.
        g_setup->Frame().RouteCommand(ECommandId::AutoGet);
        SpinUntil([] { return !g_setup->app->IsFetching(); }, 30000);
        g_setup->Frame().RouteCommand(ECommandId::StopRecording);
        SpinUntil([] { return !g_setup->app->IsFetching(); }, 30000);
    }
}
BENCHMARK(BM_LagAutoGet)->Iterations(1)->Unit(benchmark::kMillisecond);

// Get until Find over a buffer of QUINTAR_LAG_PACKETS (default 600) recorded packets, for
// criteria none of them meets: every packet is fetched, one at a time.
void BM_LagGetUntilFind(benchmark::State& state)
{
    const int set = qEnvironmentVariableIntValue("QUINTAR_LAG_PACKETS");
    const int wanted = set > 0 ? set : 600;
    for (auto _ : state) {
        CKuvDoc& doc = g_setup->Doc();
        CAnalyzerLink* link = g_setup->app->Context().GetLink();
        g_setup->Frame().RouteCommand(ECommandId::NewRecording);
        SpinUntil([link, wanted] { return link->GetStatus(true) && link->GetStatusBlock().packetsInBuffer >= wanted; },
                  120000);
        g_setup->Frame().RouteCommand(ECommandId::StopRecording);
        const size_t before = doc.GetPacketList().GetCount();
        CKuvView* view = g_setup->Frame().findChild<CKuvView*>();
        FindCriteria& criteria = PacketFindCriteria(*view);
        criteria = FindCriteria();
        criteria.m_findSourceSubnet = true;
        criteria.m_sourceSubnet = 250;
        g_setup->Frame().UpdateCommandUI();
        CLagProbe probe;
        // ticks before and after, so that a command that holds the thread shows as one late tick
        SpinUntil([] { return false; }, 50);
        g_setup->Frame().RouteCommand(ECommandId::GetUntilFind);
        SpinUntil([] { return false; }, 50);
        probe.Stop();
        probe.Report(state, "Get until Find, line model");
        state.counters["fetched"] = static_cast<double>(doc.GetPacketList().GetCount() - before);
    }
}
BENCHMARK(BM_LagGetUntilFind)->Iterations(1)->Unit(benchmark::kMillisecond);

// Activate and Deactivate Filters six times each while Auto Get fetches on the line model:
// arg 0 the commands as the application gives them, arg 1 the same exchanges made on the
// GUI thread through the link's gate, as the commands made them before the link thread.
void BM_LagFilterActivation(benchmark::State& state)
{
    const bool direct = state.range(0) == 1;
    CKuvDoc& doc = g_setup->Doc();
    if (doc.GetFilterSet().Group().IsEmpty())
        doc.GetFilterSet().AddGroupEntry(&doc, KeepNewFilter(doc, CreateFilter(doc, CLON_Filter::kAddressFilter)));
    for (auto _ : state) {
        g_setup->app->StartRecordingWithAutoFetch();
        CLinkJobs* jobs = g_setup->app->LinkJobs();
        CLagProbe probe;
        for (int i = 0; i < 12; ++i) {
            // behind a batch that runs
            SpinUntil([jobs] { return jobs->IsThreadBusy(); }, 10000);
            SpinUntil([] { return false; }, 200);
            const bool activate = i % 2 == 0;
            if (!direct) {
                g_setup->Frame().RouteCommand(activate ? ECommandId::ActivateFilters : ECommandId::DeactivateFilters);
            } else {
                CAnalyzerLink* link = g_setup->app->Context().GetLink();
                if (activate)
                    doc.GetFilterSet().ActivateFilters(link, &doc.GetNodeList());
                else
                    doc.GetFilterSet().DeactivateFilters(link);
            }
        }
        SpinUntil([] { return false; }, 200);
        probe.Stop();
        probe.Report(state, direct ? "filters, on the GUI thread" : "filters, link thread");
        g_setup->Frame().RouteCommand(ECommandId::AutoGet);
        SpinUntil([] { return !g_setup->app->IsFetching(); }, 30000);
        g_setup->Frame().RouteCommand(ECommandId::StopRecording);
        SpinUntil([] { return !g_setup->app->IsFetching(); }, 30000);
    }
}
BENCHMARK(BM_LagFilterActivation)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LagScan(benchmark::State& state)
{
    for (auto _ : state) {
        g_setup->Doc().GetScanOptions().loadUnknownOnly = false;
        CLagProbe probe;
        ScanOnce(&probe);
        probe.Report(state, "scan of the demo network");
        state.counters["nodes"] = g_setup->Doc().GetNodeList().GetCount();
    }
}
BENCHMARK(BM_LagScan)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LagQueryStatusMuted(benchmark::State& state)
{
    if (g_setup->Doc().GetNodeList().IsEmpty())
        ScanOnce(nullptr);
    const int nodes = g_setup->Doc().GetNodeList().GetCount();
    for (int i = 0; i < nodes; ++i)
        g_setup->Control(QString("mute %1").arg(i));
    for (auto _ : state) {
        CKuvDoc& doc = g_setup->Doc();
        doc.SetCurrentNode(doc.GetNodeList().GetAt(0));
        CNodeInfoDlg dlg(doc, g_setup->app->MainFrame());
        dlg.show();
        const int command = dlg.CommandCombo()->findText("Show Status");
        CLagProbe probe;
        int runs = 0;
        for (int i = 0; i < 3; ++i) {
            QTimer::singleShot(20, &dlg, [&dlg, command, &runs] {
                dlg.RunCommand(command);
                ++runs;
            });
            SpinUntil([&] { return runs == i + 1 && !dlg.IsBusy(); }, 30000);
        }
        probe.Stop();
        probe.Report(state, "Query Status, muted node");
    }
    for (int i = 0; i < nodes; ++i)
        g_setup->Control(QString("unmute %1").arg(i));
}
BENCHMARK(BM_LagQueryStatusMuted)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    CLagSetup setup;
    // the demo network busier than the line fetches at 115200 (QUINTAR_LAG_RATE)
    const int rate = qEnvironmentVariableIntValue("QUINTAR_LAG_RATE");
    setup.app = StartOnLineModel(setup.env, KUV_SIM_PATH, rate > 0 ? rate : 500, [&setup](QDialog& d) {
        if (qobject_cast<QMessageBox*>(&d))
            return static_cast<int>(QMessageBox::Ok);
        return setup.onDialog ? setup.onDialog(d) : static_cast<int>(QDialog::Rejected);
    });
    if (!setup.app) {
        std::fprintf(stderr, "the simulator did not start, or its analyzer did not answer\n");
        return 1;
    }
    g_setup = &setup;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ForgetChanges(*setup.app);
    g_setup = nullptr;
    setup.app.reset();
    return 0;
}
