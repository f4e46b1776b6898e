// The packet window's cost: laying out a full capture and painting one window of rows.

#include "tests/gui/gui_fixture.h"

#include "core/capture/kuv_doc.h"
#include "gui/packets/kuv_view.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <benchmark/benchmark.h>

namespace {

struct CBenchSetup {
    CTestEnvironment env;
    std::unique_ptr<CKuvApp> app;
    CGuiDoc* doc = nullptr;
    CKuvView* view = nullptr;
};

CBenchSetup* g_setup = nullptr;

void BM_LayoutFullCapture(benchmark::State& state)
{
    CKuvDoc& doc = g_setup->doc->Doc();
    for (auto _ : state) {
        // Hint 3: lay the last page out and select the last packet of 10000.
        g_setup->view->OnUpdate(doc, 3, nullptr);
        benchmark::DoNotOptimize(g_setup->view->SelectedIndex());
    }
    state.counters["packets"] = static_cast<double>(doc.GetPacketList().GetCount());
}
BENCHMARK(BM_LayoutFullCapture);

void BM_PaintOneWindow(benchmark::State& state)
{
    CKuvView* view = g_setup->view;
    const QSize window(1200, 800);
    QImage image(window, QImage::Format_RGB32);
    const int lines = static_cast<int>(state.range(0));
    // 2: address and data lines (the default), 3: with the hexadecimal line.
    if ((lines == 3) != view->ShowsHex())
        g_setup->app->MainFrame()->RouteCommand(ECommandId::ShowHex);
    view->SelectPacket(9990);
    const int top = view->verticalScrollBar()->value();
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.translate(0, -top);
        view->DrawRows(painter, QRect(QPoint(0, top), window));
    }
    state.counters["rows"] = view->LastDrawnRows();
}
BENCHMARK(BM_PaintOneWindow)->Arg(2)->Arg(3);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    CBenchSetup setup;
    setup.app = StartApp(setup.env);
    if (!setup.app)
        return 1;
    setup.doc = setup.app->Documents().value(0);
    setup.view = PacketView(*setup.doc);
    FillDocument(setup.doc->Doc(), static_cast<int>(CKuvDoc::kMaxPackets));
    g_setup = &setup;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    setup.doc->Doc().SetModifiedFlag(false);
    return 0;
}
