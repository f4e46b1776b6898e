#include "gui/stats/stats_view.h"

#include "core/base/output_file.h"
#include "gui/interchange/interchange_commands.h"
#include "gui/shell/gui_doc.h"
#include "core/transactions/transaction_texts.h"

#include <QChart>
#include <QChartView>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

QTableWidget* MakeTable(const QString& name, const QString& first)
{
    auto* table = new QTableWidget(0, 2);
    table->setObjectName(name);
    table->setHorizontalHeaderLabels({first, "Packets"});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    return table;
}

}  // namespace

CStatsView::CStatsView(CGuiDoc& doc, QWidget* parent)
    : QWidget(parent), m_follower(std::make_unique<CTrafficStatsFollower>(doc.Doc())),
      m_transactions(std::make_unique<CTransactionFollower>(doc.Doc()))
{
    setObjectName("CStatsView");
    m_summary = new QLabel(this);
    m_summary->setObjectName("statsSummary");
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_exportCsv = new QPushButton("Export &CSV...", this);
    m_exportCsv->setObjectName("exportCsv");
    connect(m_exportCsv, &QPushButton::clicked, this, [this] { ExportCsv(); });

    m_series = new QLineSeries;
    m_series->setName("Packets per second");
    auto* chart = new QChart;
    chart->addSeries(m_series);
    m_failedSeries = new QLineSeries;
    m_failedSeries->setName("Failed transactions (%)");
    m_failedSeries->setColor(QColor(220, 0, 0));
    chart->addSeries(m_failedSeries);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setTitle("Packets per second, failed transactions");
    m_axisX = new QValueAxis;
    m_axisX->setTitleText("Seconds from the first packet");
    m_axisX->setLabelFormat("%g");
    m_axisY = new QValueAxis;
    m_axisY->setLabelFormat("%g");
    chart->addAxis(m_axisX, Qt::AlignBottom);
    chart->addAxis(m_axisY, Qt::AlignLeft);
    m_series->attachAxis(m_axisX);
    m_series->attachAxis(m_axisY);
    m_axisShare = new QValueAxis;
    m_axisShare->setRange(0, 100);
    m_axisShare->setLabelFormat("%g %%");
    chart->addAxis(m_axisShare, Qt::AlignRight);
    m_failedSeries->attachAxis(m_axisX);
    m_failedSeries->attachAxis(m_axisShare);
    m_chartView = new QChartView(chart);
    m_chartView->setObjectName("statsChart");
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setMinimumHeight(220);

    auto* tabs = new QTabWidget;
    tabs->setObjectName("statsTabs");
    m_services = MakeTable("serviceTable", "Service");
    m_sources = MakeTable("sourceTable", "Source node");
    m_kinds = MakeTable("kindTable", "Message kind");
    m_variables = MakeTable("variableTable", "Network variable");
    m_quality = MakeTable("qualityTable", "Line quality");
    tabs->addTab(m_services, "&Services");
    tabs->addTab(m_sources, "S&ources");
    tabs->addTab(m_kinds, "&Message kinds");
    tabs->addTab(m_variables, "&NV updates");
    tabs->addTab(m_quality, "&Line quality");

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(m_chartView);
    splitter->addWidget(tabs);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto* top = new QHBoxLayout;
    top->addWidget(m_summary, 1);
    top->addWidget(m_exportCsv);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);

    m_follower->onChanged = [this] { Refresh(); };
    m_transactions->onChanged = [this] { Refresh(); };
    // The frame may outlive its document by a moment while windows close.
    connect(&doc, &QObject::destroyed, this, [this] {
        m_follower->Detach();
        m_transactions->Detach();
    });
    Refresh();
}

CStatsView::~CStatsView() = default;

void CStatsView::FillTable(QTableWidget* table, const std::vector<SStatsCount>& counts)
{
    table->setRowCount(static_cast<int>(counts.size()));
    for (int row = 0; row < static_cast<int>(counts.size()); ++row) {
        const SStatsCount& c = counts[static_cast<size_t>(row)];
        table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(c.name)));
        auto* count = new QTableWidgetItem(QString::number(c.count));
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, 1, count);
    }
}

void CStatsView::Refresh()
{
    const CTrafficStats& s = m_follower->Stats();
    m_summary->setText(QString("%1 packets (%2 good, %3 CRC errors, %4 too short) in %5 s, average %6 packets/s, "
                               "peak %7 in %8 s")
                           .arg(s.GetPackets())
                           .arg(s.GetGood())
                           .arg(s.GetCrcErrors())
                           .arg(s.GetTooShort())
                           .arg(s.GetSpanSeconds())
                           .arg(s.GetAverageRate(), 0, 'f', 2)
                           .arg(s.GetPeakBucket())
                           .arg(s.GetBucketSeconds()));

    const auto& buckets = s.GetBuckets();
    const double width = s.GetBucketSeconds();
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(buckets.size()));
    double peak = 0;
    for (size_t i = 0; i < buckets.size(); ++i) {
        const double rate = static_cast<double>(buckets[i]) / width;
        peak = std::max(peak, rate);
        points.append(QPointF(static_cast<double>(i) * width, rate));
    }
    m_series->replace(points);
    QList<QPointF> failed;
    double last = static_cast<double>(buckets.size() > 0 ? buckets.size() - 1 : 0) * width;
    for (const STransactionSecond& s : CTransactionTexts(m_transactions->Tracker()).FailedPerSecond()) {
        if (s.decided == 0)
            continue;
        failed.append(QPointF(static_cast<double>(s.second),
                              100.0 * static_cast<double>(s.failed) / static_cast<double>(s.decided)));
        last = std::max(last, static_cast<double>(s.second));
    }
    m_failedSeries->replace(failed);
    m_axisX->setRange(0, std::max(1.0, last));
    m_axisY->setRange(0, std::max(1.0, std::ceil(peak * 1.1)));
    m_axisX->applyNiceNumbers();
    m_axisY->applyNiceNumbers();

    FillTable(m_services, s.ByService());
    FillTable(m_sources, s.BySource());
    FillTable(m_kinds, s.ByKind());
    FillTable(m_variables, s.ByVariable());
    std::vector<SStatsCount> quality;
    for (int q = 0; q < 4; ++q)
        quality.push_back({CTrafficStats::QualityName(q), s.GetQuality(q)});
    FillTable(m_quality, quality);
}

bool CStatsView::ExportCsv()
{
    CFileChooser& choose = InterchangeFileChooser();
    QString path = choose ? choose(true, "Export Statistics", "CSV Files (*.csv)") : QString();
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).suffix().isEmpty())
        path += ".csv";
    std::string error;
    if (!output_file::WriteFile(path.toStdString(), m_follower->Stats().CsvText(), error)) {
        m_summary->setText(QString::fromStdString(error));
        return false;
    }
    return true;
}
