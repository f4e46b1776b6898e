#pragma once
// The Statistics window of a document: packets per second and the share of failed
// transactions per second as a chart, the counts by service, source, message kind, NV
// variable and line quality as tables, kept up to date as packets arrive, and exported
// as CSV.

#include "core/stats/traffic_stats.h"
#include "core/transactions/transaction_tracker.h"

#include <QWidget>
#include <memory>

class QChartView;
class QLabel;
class QLineSeries;
class QPushButton;
class QTableWidget;
class QValueAxis;
class CGuiDoc;

class CStatsView : public QWidget {
    Q_OBJECT
public:
    explicit CStatsView(CGuiDoc& doc, QWidget* parent = nullptr);
    ~CStatsView() override;

    const CTrafficStats& Stats() const { return m_follower->Stats(); }
    QLineSeries* RateSeries() const { return m_series; }
    // Per cent of the transactions started in a second that failed (seconds with none
    // that have an outcome are left out).
    QLineSeries* FailedSeries() const { return m_failedSeries; }
    // Asks for a file and writes the CSV form; false when cancelled or not written.
    bool ExportCsv();
    void Refresh();

private:
    void FillTable(QTableWidget* table, const std::vector<SStatsCount>& counts);

    std::unique_ptr<CTrafficStatsFollower> m_follower;
    std::unique_ptr<CTransactionFollower> m_transactions;
    QLabel* m_summary = nullptr;
    QChartView* m_chartView = nullptr;
    QLineSeries* m_series = nullptr;
    QValueAxis* m_axisX = nullptr;
    QValueAxis* m_axisY = nullptr;
    QLineSeries* m_failedSeries = nullptr;
    QValueAxis* m_axisShare = nullptr;
    QTableWidget* m_services = nullptr;
    QTableWidget* m_sources = nullptr;
    QTableWidget* m_kinds = nullptr;
    QTableWidget* m_variables = nullptr;
    QTableWidget* m_quality = nullptr;
    QPushButton* m_exportCsv = nullptr;
};
