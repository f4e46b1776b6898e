#pragma once
// The Trends window of a document: the network variables its packets update, as a list
// of fields to choose; the chosen ones plotted over time (line or step, one value axis
// per unit) as packets arrive; zoom (wheel) and pan (drag) on the time axis; a cursor
// (click) that shows each chosen field's value at that time and selects the packet in
// the packet window; export of the plot as PNG and of the data as CSV, the same text
// `quintar trend` prints.

#include "core/trends/nv_trend.h"

#include <QChartView>
#include <QWidget>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QListWidget;
class QPushButton;
class QValueAxis;
class CGuiDoc;
class CMainFrame;
class CNetVar;

// The save dialog of the exports: (caption, filter) -> path, empty when cancelled.
// Tests replace it to script the operator's choice.
using CTrendFileChooser = std::function<QString(const QString& caption, const QString& filter)>;
CTrendFileChooser& TrendFileChooser();
// The open dialog of Add Logs: the packet log files chosen, none when cancelled.
using CTrendLogChooser = std::function<QStringList()>;
CTrendLogChooser& TrendLogChooser();

// The plot: the wheel zooms and a drag pans the time axis, a click places the cursor.
class CTrendChartView : public QChartView {
    Q_OBJECT
public:
    explicit CTrendChartView(QChart* chart, QWidget* parent = nullptr);
    // Time of the cursor line (chart x value), NaN for none.
    void SetCursorX(double x);
    double CursorX() const { return m_cursorX; }

signals:
    void timeRangeChanged();  // by the wheel or a drag
    void clicked(double x);   // a click without a drag, at this time

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    QPointF m_pressPos;
    QPointF m_lastPos;
    bool m_pressed = false;
    bool m_dragged = false;
    double m_cursorX;
};

class CTrendView : public QWidget {
    Q_OBJECT
public:
    CTrendView(CGuiDoc& doc, CMainFrame& frame, QWidget* parent = nullptr);
    ~CTrendView() override;

    const CTrendStore& Store() const { return m_follower->Store(); }
    // Chooses every field of the variable (now, or as soon as it has an update).
    void ShowVariable(const CNetVar& nv);
    // The chosen fields' series, in list order.
    QList<QLineSeries*> Series() const { return m_series; }
    QListWidget* FieldList() const { return m_fields; }
    QCheckBox* StepBox() const { return m_steps; }
    QCheckBox* FollowBox() const { return m_follow; }
    QComboBox* SliceBox() const { return m_slice; }
    CTrendChartView* ChartView() const { return m_chartView; }
    QDateTimeAxis* TimeAxis() const { return m_axisX; }
    QLabel* CursorLabel() const { return m_cursorText; }
    // Chart x of a trend time, and back.
    static double ChartX(int64_t timeMs);
    static int64_t TrendTime(double x);

    // Places the cursor at a trend time: the label shows the chosen fields' values there,
    // and the packet of the latest update at or before it is selected in the packet window.
    void SetCursorTime(int64_t timeMs);
    // The packet number the cursor stands on; -1 for none.
    int32_t CursorPacket() const { return m_cursorPacket; }
    // What Export CSV writes: the chosen variables' updates, or their slices of the
    // length chosen in the slice box.
    std::string CsvText() const;
    bool ExportCsv();
    bool ExportPng();
    // Adds packet log files as a source (the chooser's); false when one cannot be read.
    bool AddLogs();
    QLabel* StatusLabel() const { return m_status; }
    void Refresh();

private:
    struct SChosen {
        const CTrendVariable* variable;
        size_t field;
    };
    std::vector<SChosen> Chosen() const;
    std::vector<const CTrendVariable*> ChosenVariables() const;
    void FillFieldList();
    void RebuildSeries();
    void ShowCursorText();
    void SelectPacket(int32_t number);

    CGuiDoc& m_doc;
    std::unique_ptr<CTrendFollower> m_follower;
    QStringList m_wanted;   // keys "<neuron id>/<index>" to choose once they have updates
    QStringList m_checked;  // keys "<neuron id>/<index>/<field>" of the chosen fields
    QListWidget* m_fields = nullptr;
    QCheckBox* m_steps = nullptr;
    QCheckBox* m_follow = nullptr;
    QComboBox* m_slice = nullptr;
    QPushButton* m_exportPng = nullptr;
    QPushButton* m_exportCsv = nullptr;
    QPushButton* m_addLogs = nullptr;
    QString m_logText;  // what the logs added, for the status line
    QLabel* m_status = nullptr;
    QLabel* m_cursorText = nullptr;
    CTrendChartView* m_chartView = nullptr;
    QDateTimeAxis* m_axisX = nullptr;
    QList<QValueAxis*> m_axesY;
    QList<QLineSeries*> m_series;
    int64_t m_cursorTime = -1;
    int32_t m_cursorPacket = -1;
    bool m_filling = false;
};

// The document's Trends window (created when it has none) with every field of nv chosen.
CTrendView* ShowTrendOf(CGuiDoc& doc, const CNetVar& nv);
