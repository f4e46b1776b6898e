#include "gui/trends/trend_view.h"

#include "core/base/output_file.h"
#include "core/netmgmt/node_db.h"
#include "gui/packets/kuv_view.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/kuv_app.h"
#include "gui/shell/main_frame.h"
#include "core/trends/trend_text.h"

#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace {

// Trend times are milliseconds from midnight of the first day; the chart puts that
// midnight on a fixed date so that the time axis shows the time of day.
const double kBase = static_cast<double>(QDateTime(QDate(2000, 1, 1), QTime(0, 0)).toMSecsSinceEpoch());

QString Key(const CTrendVariable& v)
{
    return QString::fromStdString(v.neuronId) + "/" + QString::number(v.nvIndex);
}

QString FieldKey(const CTrendVariable& v, size_t field)
{
    return Key(v) + "/" + QString::fromStdString(v.fields[field].name);
}

struct SSlice {
    const char* text;
    int64_t ms;
};
const SSlice kSlices[] = {{"Every update", 0},     {"1 s slices", 1000},      {"10 s slices", 10000},
                          {"1 min slices", 60000}, {"10 min slices", 600000}, {"1 h slices", 3600000}};

}  // namespace

CTrendFileChooser& TrendFileChooser()
{
    static CTrendFileChooser chooser = [](const QString& caption, const QString& filter) {
        return QFileDialog::getSaveFileName(nullptr, caption, QString(), filter);
    };
    return chooser;
}

CTrendLogChooser& TrendLogChooser()
{
    static CTrendLogChooser chooser = [] {
        return QFileDialog::getOpenFileNames(nullptr, "Add Packet Logs", QString(),
                                             "Packet logs (kuvlog_*.log *.log);;All files (*)");
    };
    return chooser;
}

// ---- the plot -------------------------------------------------------------------------------

CTrendChartView::CTrendChartView(QChart* chart, QWidget* parent)
    : QChartView(chart, parent), m_cursorX(std::numeric_limits<double>::quiet_NaN())
{
    setRenderHint(QPainter::Antialiasing);
    setMouseTracking(false);
}

void CTrendChartView::SetCursorX(double x)
{
    m_cursorX = x;
    scene()->update();
    viewport()->update();
}

void CTrendChartView::wheelEvent(QWheelEvent* event)
{
    auto* axis = qobject_cast<QDateTimeAxis*>(chart()->axes(Qt::Horizontal).value(0));
    if (!axis || event->angleDelta().y() == 0)
        return;
    const double min = static_cast<double>(axis->min().toMSecsSinceEpoch());
    const double max = static_cast<double>(axis->max().toMSecsSinceEpoch());
    const double at = std::clamp(chart()->mapToValue(event->position()).x(), min, max);
    const double factor = event->angleDelta().y() > 0 ? 0.8 : 1.25;
    const double newMin = at - (at - min) * factor;
    const double newMax = at + (max - at) * factor;
    if (newMax - newMin < 100)
        return;  // no closer than a tenth of a second
    axis->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(newMin)),
                   QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(newMax)));
    event->accept();
    emit timeRangeChanged();
}

void CTrendChartView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QChartView::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_dragged = false;
    m_pressPos = m_lastPos = event->position();
    event->accept();
}

void CTrendChartView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed) {
        QChartView::mouseMoveEvent(event);
        return;
    }
    if (!m_dragged && (event->position() - m_pressPos).manhattanLength() < 4)
        return;
    m_dragged = true;
    const double dx = event->position().x() - m_lastPos.x();
    m_lastPos = event->position();
    chart()->scroll(-dx, 0);
    event->accept();
    emit timeRangeChanged();
}

void CTrendChartView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed || event->button() != Qt::LeftButton) {
        QChartView::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    if (!m_dragged && chart()->plotArea().contains(event->position()))
        emit clicked(chart()->mapToValue(event->position()).x());
    event->accept();
}

void CTrendChartView::drawForeground(QPainter* painter, const QRectF& rect)
{
    QChartView::drawForeground(painter, rect);
    if (std::isnan(m_cursorX) || chart()->series().isEmpty())
        return;
    const QRectF area = chart()->plotArea();
    const double x = chart()->mapToPosition(QPointF(m_cursorX, 0), chart()->series().first()).x();
    if (x < area.left() || x > area.right())
        return;
    painter->save();
    painter->setPen(QPen(Qt::darkRed, 1, Qt::DashLine));
    painter->drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    painter->restore();
}

// ---- the window ------------------------------------------------------------------------------

CTrendView::CTrendView(CGuiDoc& doc, CMainFrame&, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_follower(std::make_unique<CTrendFollower>(doc.Doc()))
{
    setObjectName("CTrendView");
    m_fields = new QListWidget;
    m_fields->setObjectName("trendFields");
    m_fields->setToolTip("Network variables and their fields; check those to plot");
    connect(m_fields, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (m_filling)
            return;
        const QString key = item->data(Qt::UserRole).toString();
        m_checked.removeAll(key);
        if (item->checkState() == Qt::Checked)
            m_checked.append(key);
        RebuildSeries();
    });

    m_steps = new QCheckBox("&Steps");
    m_steps->setObjectName("trendSteps");
    m_steps->setToolTip("Hold each value until the next update");
    connect(m_steps, &QCheckBox::toggled, this, [this] { RebuildSeries(); });
    m_follow = new QCheckBox("&Follow");
    m_follow->setObjectName("trendFollow");
    m_follow->setToolTip("Show the whole time of the capture as packets arrive");
    m_follow->setChecked(true);
    connect(m_follow, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            RebuildSeries();
    });
    m_slice = new QComboBox;
    m_slice->setObjectName("trendSlice");
    for (const SSlice& s : kSlices)
        m_slice->addItem(s.text, QVariant::fromValue<qlonglong>(s.ms));
    m_slice->setToolTip("What Export CSV writes: every update, or time slices");
    m_exportPng = new QPushButton("Export &PNG...");
    m_exportPng->setObjectName("trendExportPng");
    connect(m_exportPng, &QPushButton::clicked, this, [this] { ExportPng(); });
    m_exportCsv = new QPushButton("Export &CSV...");
    m_exportCsv->setObjectName("trendExportCsv");
    connect(m_exportCsv, &QPushButton::clicked, this, [this] { ExportCsv(); });
    m_addLogs = new QPushButton("Add &Logs...");
    m_addLogs->setObjectName("trendAddLogs");
    m_addLogs->setToolTip("Packet log files as a further source, before the capture's packets");
    connect(m_addLogs, &QPushButton::clicked, this, [this] { AddLogs(); });
    m_status = new QLabel;
    m_status->setObjectName("trendStatus");
    m_cursorText = new QLabel;
    m_cursorText->setObjectName("trendCursor");
    m_cursorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_cursorText->setWordWrap(true);

    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    m_axisX = new QDateTimeAxis;
    m_axisX->setFormat("hh:mm:ss");
    m_axisX->setTitleText("Time");
    chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chartView = new CTrendChartView(chart);
    m_chartView->setObjectName("trendChart");
    m_chartView->setMinimumSize(320, 220);
    connect(m_chartView, &CTrendChartView::timeRangeChanged, this, [this] { m_follow->setChecked(false); });
    connect(m_chartView, &CTrendChartView::clicked, this, [this](double x) { SetCursorTime(TrendTime(x)); });

    auto* plot = new QWidget;
    auto* plotLayout = new QVBoxLayout(plot);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    plotLayout->addWidget(m_chartView, 1);
    plotLayout->addWidget(m_cursorText);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(m_fields);
    splitter->addWidget(plot);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);

    auto* top = new QHBoxLayout;
    top->addWidget(m_status, 1);
    top->addWidget(m_steps);
    top->addWidget(m_follow);
    top->addWidget(m_slice);
    top->addWidget(m_addLogs);
    top->addWidget(m_exportPng);
    top->addWidget(m_exportCsv);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);

    m_follower->onChanged = [this] { Refresh(); };
    // The frame may outlive its document by a moment while windows close.
    connect(&doc, &QObject::destroyed, this, [this] { m_follower->Detach(); });
    Refresh();
}

CTrendView::~CTrendView() = default;

bool CTrendView::AddLogs()
{
    const QStringList files = TrendLogChooser()();
    if (files.isEmpty())
        return false;
    std::vector<std::string> paths;
    for (const QString& f : files)
        paths.push_back(f.toStdString());
    SPacketLogRead read;
    std::string error;
    if (!m_follower->AddLogs(paths, read, error)) {
        m_status->setText(QString::fromStdString(error));
        return false;
    }
    m_logText = QString(", %1 packets from logs").arg(m_follower->GetLogPackets());
    if (read.skipped > 0)
        m_logText += QString(" (%1 lines skipped: %2)").arg(read.skipped).arg(QString::fromStdString(read.problem));
    Refresh();
    return true;
}

double CTrendView::ChartX(int64_t timeMs)
{
    return kBase + static_cast<double>(timeMs);
}

int64_t CTrendView::TrendTime(double x)
{
    return static_cast<int64_t>(std::llround(x - kBase));
}

void CTrendView::ShowVariable(const CNetVar& nv)
{
    if (!nv.GetNode())
        return;
    const QString key = QString::fromStdString(nv.GetNode()->GetNeuronIdText()) + "/" + QString::number(nv.GetIndex());
    if (!m_wanted.contains(key))
        m_wanted.append(key);
    Refresh();
}

std::vector<CTrendView::SChosen> CTrendView::Chosen() const
{
    std::vector<SChosen> chosen;
    for (const auto& v : Store().GetVariables())
        for (size_t f = 0; f < v->fields.size(); ++f)
            if (m_checked.contains(FieldKey(*v, f)))
                chosen.push_back({v.get(), f});
    return chosen;
}

std::vector<const CTrendVariable*> CTrendView::ChosenVariables() const
{
    std::vector<const CTrendVariable*> variables;
    for (const SChosen& c : Chosen())
        if (std::find(variables.begin(), variables.end(), c.variable) == variables.end())
            variables.push_back(c.variable);
    return variables;
}

void CTrendView::FillFieldList()
{
    m_filling = true;
    int row = 0;
    for (const auto& v : Store().GetVariables()) {
        const bool wanted = m_wanted.contains(Key(*v));
        for (size_t f = 0; f < v->fields.size(); ++f) {
            const QString key = FieldKey(*v, f);
            if (wanted && !m_checked.contains(key))
                m_checked.append(key);
            QString text = QString::fromStdString(v->FieldLabel(f));
            if (!v->fields[f].unit.empty())
                text += " (" + QString::fromStdString(v->fields[f].unit) + ")";
            QListWidgetItem* item = row < m_fields->count() ? m_fields->item(row) : new QListWidgetItem(m_fields);
            item->setText(text);
            item->setData(Qt::UserRole, key);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            item->setCheckState(m_checked.contains(key) ? Qt::Checked : Qt::Unchecked);
            ++row;
        }
        if (wanted && !v->fields.empty())
            m_wanted.removeAll(Key(*v));
    }
    while (m_fields->count() > row)
        delete m_fields->takeItem(m_fields->count() - 1);
    m_filling = false;
}

void CTrendView::RebuildSeries()
{
    QChart* chart = m_chartView->chart();
    for (QLineSeries* s : m_series) {
        chart->removeSeries(s);
        delete s;
    }
    m_series.clear();
    for (QValueAxis* a : m_axesY) {
        chart->removeAxis(a);
        delete a;
    }
    m_axesY.clear();

    // one value axis per unit, left and right in turn
    std::map<std::string, QValueAxis*> axes;
    std::map<QValueAxis*, std::pair<double, double>> ranges;
    int64_t first = std::numeric_limits<int64_t>::max();
    int64_t last = std::numeric_limits<int64_t>::min();
    for (const SChosen& c : Chosen()) {
        const STrendField& field = c.variable->fields[c.field];
        QValueAxis*& axis = axes[field.unit];
        if (!axis) {
            axis = new QValueAxis;
            axis->setTitleText(field.unit.empty() ? QString("value") : QString::fromStdString(field.unit));
            axis->setLabelFormat("%g");
            chart->addAxis(axis, m_axesY.size() % 2 == 0 ? Qt::AlignLeft : Qt::AlignRight);
            m_axesY.append(axis);
            ranges[axis] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
        }
        auto* series = new QLineSeries;
        series->setName(QString::fromStdString(c.variable->FieldLabel(c.field)));
        QList<QPointF> points;
        double previous = std::numeric_limits<double>::quiet_NaN();
        for (const STrendSample& s : c.variable->samples) {
            const double v = s.Value(c.field);
            if (std::isnan(v))
                continue;
            if (m_steps->isChecked() && !std::isnan(previous))
                points.append(QPointF(ChartX(s.timeMs), previous));
            points.append(QPointF(ChartX(s.timeMs), v));
            previous = v;
            auto& range = ranges[axis];
            range.first = std::min(range.first, v);
            range.second = std::max(range.second, v);
            first = std::min(first, s.timeMs);
            last = std::max(last, s.timeMs);
        }
        series->replace(points);
        chart->addSeries(series);
        series->attachAxis(m_axisX);
        series->attachAxis(axis);
        m_series.append(series);
    }
    for (const auto& [axis, range] : ranges) {
        double lo = range.first, hi = range.second;
        if (lo > hi) {
            lo = 0;
            hi = 1;
        }
        const double margin = hi > lo ? (hi - lo) * 0.1 : std::max(1.0, std::fabs(hi) * 0.1);
        axis->setRange(lo - margin, hi + margin);
    }
    if (m_follow->isChecked()) {
        if (first > last) {
            first = 0;
            last = 60000;
        } else if (last - first < 10000) {
            last = first + 10000;
        }
        m_axisX->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ChartX(first))),
                          QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ChartX(last))));
    }
    if (m_cursorTime >= 0)
        ShowCursorText();
}

void CTrendView::Refresh()
{
    FillFieldList();
    const CTrendStore& store = Store();
    m_status->setText(
        QString("%1 updates of %2 variables").arg(store.GetSampleCount()).arg(store.GetVariables().size()) + m_logText);
    RebuildSeries();
}

void CTrendView::SetCursorTime(int64_t timeMs)
{
    m_cursorTime = timeMs;
    m_chartView->SetCursorX(ChartX(timeMs));
    ShowCursorText();
    if (m_cursorPacket >= 0)
        SelectPacket(m_cursorPacket);
}

void CTrendView::ShowCursorText()
{
    QStringList lines = {QString::fromStdString(TrendTimeText(m_cursorTime))};
    const STrendSample* latest = nullptr;
    for (const SChosen& c : Chosen()) {
        // the field's last update at or before the cursor
        const STrendSample* at = nullptr;
        for (const STrendSample& s : c.variable->samples) {
            if (s.timeMs > m_cursorTime)
                break;
            if (!std::isnan(s.Value(c.field)))
                at = &s;
        }
        if (!at)
            continue;
        if (!latest || at->timeMs > latest->timeMs)
            latest = at;
        lines << QString("%1 = %2 (packet %3%4)")
                     .arg(QString::fromStdString(c.variable->FieldLabel(c.field)),
                          QString::fromStdString(TrendFieldText(c.variable->fields[c.field], at->Value(c.field))))
                     .arg(at->packet)
                     .arg(m_follower->IsFromLog(*at) ? " of a log" : "");
    }
    // A packet of a log is none of the document's: nothing to select.
    m_cursorPacket = latest && !m_follower->IsFromLog(*latest) ? latest->packet : -1;
    m_cursorText->setText(lines.join("\n"));
}

void CTrendView::SelectPacket(int32_t number)
{
    const CmyList<CLON_Packet>& list = m_doc.Doc().GetPacketList();
    int index = -1;
    for (size_t i = list.GetCount(); i-- > 0;)
        if (list.GetAt(i)->GetNumber() == number) {
            index = static_cast<int>(i);
            break;
        }
    if (index < 0) {
        m_cursorText->setText(m_cursorText->text() + "\n(packet " + QString::number(number) +
                              " is no longer in the capture buffer)");
        return;
    }
    for (CMyChildWnd* frame : m_doc.Frames())
        if (frame->Kind() == EWindowKind::Packets)
            if (auto* view = qobject_cast<CKuvView*>(frame->widget()))
                view->ChoosePacket(index);
}

std::string CTrendView::CsvText() const
{
    const int64_t slice = m_slice->currentData().toLongLong();
    const std::vector<const CTrendVariable*> variables = ChosenVariables();
    return slice > 0 ? TrendSlicesText(variables, slice, true)
                     : TrendUpdatesText(variables, Store().GetSources(), true);
}

bool CTrendView::ExportCsv()
{
    CTrendFileChooser& choose = TrendFileChooser();
    QString path = choose ? choose("Export Trend as CSV", "CSV Files (*.csv)") : QString();
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).suffix().isEmpty())
        path += ".csv";
    std::string error;
    if (!output_file::WriteFile(path.toStdString(), CsvText(), error)) {
        m_status->setText(QString::fromStdString(error));
        return false;
    }
    return true;
}

bool CTrendView::ExportPng()
{
    CTrendFileChooser& choose = TrendFileChooser();
    QString path = choose ? choose("Export Trend as Picture", "PNG Images (*.png)") : QString();
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).suffix().isEmpty())
        path += ".png";
    if (!m_chartView->grab().save(path, "PNG")) {
        m_status->setText(path + ": the picture could not be written");
        return false;
    }
    return true;
}

CTrendView* ShowTrendOf(CGuiDoc& doc, const CNetVar& nv)
{
    auto* app = qobject_cast<CKuvApp*>(doc.parent());
    CMainFrame* frame = app ? app->MainFrame() : nullptr;
    if (!frame)
        return nullptr;
    CMyChildWnd* window = nullptr;
    for (CMyChildWnd* f : doc.Frames())
        if (f->Kind() == EWindowKind::Trends)
            window = f;
    if (window)
        frame->MdiArea()->setActiveSubWindow(window);
    else
        window = frame->CreateFrame(doc, EWindowKind::Trends);
    auto* view = window ? qobject_cast<CTrendView*>(window->widget()) : nullptr;
    if (view)
        view->ShowVariable(nv);
    return view;
}
