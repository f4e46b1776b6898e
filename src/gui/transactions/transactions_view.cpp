#include "gui/transactions/transactions_view.h"

#include "gui/packets/kuv_view.h"
#include "gui/shell/child_frame.h"
#include "gui/shell/gui_doc.h"
#include "gui/shell/main_frame.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMdiArea>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QColor kFailedColour(220, 0, 0);
const QString kAllNodes = "All nodes";

// Sort key of a cell: numbers as numbers (an empty cell below every number), the rest
// as text.
QVariant SortKey(const STransaction& t, int column, const QString& text)
{
    using namespace transaction_column;
    switch (column) {
    case kNumber: return static_cast<qulonglong>(t.number);
    case kStart: return static_cast<qlonglong>(t.startMs);
    case kTid:
    case kTransmissions:
    case kFirstAnswer:
    case kLastAnswer:
    case kBadFrames: return text.isEmpty() ? qlonglong(-1) : text.toLongLong();
    case kPackets: return t.packets.empty() ? qlonglong(-1) : qlonglong(t.packets.front());
    default: return text;
    }
}

}  // namespace

// --- CTransactionModel

void CTransactionModel::SetRows(const CTransactionTexts& texts, const std::vector<const STransaction*>& rows)
{
    beginResetModel();
    m_rows.clear();
    m_rows.reserve(rows.size());
    for (const STransaction* t : rows) {
        SRow row;
        const std::vector<std::string> cells = texts.Row(*t);
        for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
            row.cells << QString::fromStdString(cells[static_cast<size_t>(c)]);
            row.keys << SortKey(*t, c, row.cells.back());
        }
        row.number = t->number;
        row.failed = t->IsFailed();
        m_rows.push_back(std::move(row));
    }
    endResetModel();
}

size_t CTransactionModel::NumberAt(int row) const
{
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<size_t>(row)].number : 0;
}

int CTransactionModel::RowOfNumber(size_t number) const
{
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].number == number)
            return static_cast<int>(i);
    return -1;
}

bool CTransactionModel::IsFailedAt(int row) const
{
    return row >= 0 && row < static_cast<int>(m_rows.size()) && m_rows[static_cast<size_t>(row)].failed;
}

int CTransactionModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CTransactionModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : transaction_column::kCount;
}

QVariant CTransactionModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    const SRow& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return row.cells.value(index.column());
    case Qt::UserRole: return row.keys.value(index.column());
    case Qt::ForegroundRole: return row.failed ? QVariant(kFailedColour) : QVariant();
    default: return {};
    }
}

QVariant CTransactionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    const auto& columns = CTransactionTexts::Columns();
    return section >= 0 && section < static_cast<int>(columns.size())
               ? QString::fromStdString(columns[static_cast<size_t>(section)])
               : QVariant();
}

// --- CTransactionsView

CTransactionsView::CTransactionsView(CGuiDoc& doc, CMainFrame& frame, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_frame(frame), m_follower(std::make_unique<CTransactionFollower>(doc.Doc()))
{
    setObjectName("CTransactionsView");
    m_failedOnly = new QCheckBox("Only &failed or incomplete", this);
    m_failedOnly->setObjectName("failedOnly");
    m_nodeFilter = new QComboBox(this);
    m_nodeFilter->setObjectName("nodeFilter");
    m_nodeFilter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_nodeFilter->addItem(kAllNodes);
    m_summary = new QLabel(this);
    m_summary->setObjectName("transactionSummary");

    m_model = new CTransactionModel(this);
    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(Qt::UserRole);
    m_table = new QTableView;
    m_table->setObjectName("transactionTable");
    m_table->setModel(m_proxy);
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(transaction_column::kNumber, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setResizeContentsPrecision(200);

    const auto& columns = CTransactionTexts::NodeColumns();
    m_nodes = new QTableWidget(0, static_cast<int>(columns.size()));
    m_nodes->setObjectName("nodeSummary");
    QStringList headers;
    for (const std::string& c : columns)
        headers << QString::fromStdString(c);
    m_nodes->setHorizontalHeaderLabels(headers);
    m_nodes->verticalHeader()->setVisible(false);
    m_nodes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_nodes->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_nodes->setSortingEnabled(true);
    m_nodes->sortByColumn(0, Qt::AscendingOrder);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(m_table);
    splitter->addWidget(m_nodes);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(m_failedOnly);
    top->addWidget(new QLabel("&Node:", this));
    top->addWidget(m_nodeFilter);
    top->addWidget(m_summary, 1);
    if (auto* label = qobject_cast<QLabel*>(top->itemAt(1)->widget()))
        label->setBuddy(m_nodeFilter);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(splitter, 1);

    connect(m_failedOnly, &QCheckBox::toggled, this, [this] { Refresh(); });
    connect(m_nodeFilter, &QComboBox::currentTextChanged, this, [this] { Refresh(); });
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { OnCurrentRowChanged(); });
    m_follower->onChanged = [this] { Refresh(); };
    connect(&doc, &QObject::destroyed, this, [this] { m_follower->Detach(); });
    Refresh();
}

CTransactionsView::~CTransactionsView() = default;

void CTransactionsView::Refresh()
{
    const CTransactionTexts texts(m_follower->Tracker());

    QStringList names;
    for (const std::string& n : texts.NodeNames())
        names << QString::fromStdString(n);
    if (names != m_nodeNames) {
        const QString current = m_nodeFilter->currentText();
        const QSignalBlocker block(m_nodeFilter);
        m_nodeFilter->clear();
        m_nodeFilter->addItem(kAllNodes);
        m_nodeFilter->addItems(names);
        m_nodeFilter->setCurrentIndex(std::max(0, m_nodeFilter->findText(current)));
        m_nodeNames = names;
    }
    const QString node = m_nodeFilter->currentIndex() > 0 ? m_nodeFilter->currentText() : QString();

    // keep the selected transaction selected without moving the packet window
    const QModelIndex current = m_table->currentIndex();
    const size_t selected = current.isValid() ? m_model->NumberAt(m_proxy->mapToSource(current).row()) : 0;
    const auto rows = texts.Select(m_failedOnly->isChecked(), node.toStdString());
    const bool first = m_model->rowCount() == 0;
    {
        const QSignalBlocker block(m_table->selectionModel());
        m_model->SetRows(texts, rows);
        const int row = selected ? m_model->RowOfNumber(selected) : -1;
        if (row >= 0) {
            const QModelIndex index = m_proxy->mapFromSource(m_model->index(row, 0));
            m_table->selectionModel()->setCurrentIndex(index,
                                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }
    if (first && !rows.empty())
        m_table->resizeColumnsToContents();  // once: the widths then stay where the user puts them

    size_t failed = 0;
    size_t open = 0;
    for (const STransaction& t : m_follower->Tracker().GetTransactions()) {
        failed += t.IsFailed() ? 1 : 0;
        open += t.outcome == ETransactionOutcome::kOpen ? 1 : 0;
    }
    m_summary->setText(QString("%1 transactions, %2 failed or incomplete, %3 open; %4 shown")
                           .arg(m_follower->Tracker().GetTransactions().size())
                           .arg(failed)
                           .arg(open)
                           .arg(rows.size()));

    const auto summary = texts.NodeSummary();
    m_nodes->setSortingEnabled(false);
    m_nodes->setRowCount(static_cast<int>(summary.size()));
    for (int r = 0; r < static_cast<int>(summary.size()); ++r) {
        const std::vector<std::string> cells = CTransactionTexts::NodeSummaryRow(summary[static_cast<size_t>(r)]);
        for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
            auto* item = new QTableWidgetItem;
            const QString text = QString::fromStdString(cells[static_cast<size_t>(c)]);
            bool number = false;
            const double value = text.toDouble(&number);
            if (c > 0 && number) {
                item->setData(Qt::DisplayRole, value);
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            } else {
                item->setText(text);
            }
            m_nodes->setItem(r, c, item);
        }
    }
    m_nodes->setSortingEnabled(true);
    m_nodes->resizeColumnsToContents();
}

void CTransactionsView::OnCurrentRowChanged()
{
    const QModelIndex current = m_table->currentIndex();
    if (current.isValid())
        ShowPackets(m_model->NumberAt(m_proxy->mapToSource(current).row()));
}

void CTransactionsView::ShowPackets(size_t number)
{
    const auto& all = m_follower->Tracker().GetTransactions();
    if (number == 0 || number > all.size())
        return;
    const STransaction& t = all[number - 1];
    if (t.packets.empty())
        return;
    CMyChildWnd* packets = nullptr;
    for (CMyChildWnd* f : m_doc.Frames())
        if (f->Kind() == EWindowKind::Packets)
            packets = f;
    if (!packets) {
        // open one, and come back to this window
        QMdiSubWindow* self = m_frame.MdiArea()->activeSubWindow();
        packets = m_frame.CreateFrame(m_doc, EWindowKind::Packets);
        if (self)
            m_frame.MdiArea()->setActiveSubWindow(self);
    }
    auto* view = packets ? qobject_cast<CKuvView*>(packets->widget()) : nullptr;
    if (!view)
        return;
    QSet<int32_t> others(t.packets.begin() + 1, t.packets.end());
    others.remove(t.packets.front());
    view->SetMarkedPackets(others);
    view->SelectPacketNumber(t.packets.front());
}
