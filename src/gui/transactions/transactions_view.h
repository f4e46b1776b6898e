#pragma once
// The Transactions window of a document: every transaction of the capture as a sortable
// table (failed and incomplete ones in red), filtered to the failed ones or to one node,
// with the per-node summary beside it. Selecting a transaction selects its first packet
// in the packet window and marks its other packets. It follows a running capture.

#include "core/transactions/transaction_texts.h"
#include "core/transactions/transaction_tracker.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QSortFilterProxyModel;
class QTableView;
class QTableWidget;
class CGuiDoc;
class CMainFrame;

// The rows of the transaction table; Qt::UserRole gives the sort key of a cell.
class CTransactionModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(const CTransactionTexts& texts, const std::vector<const STransaction*>& rows);
    // Transaction number of a row.
    size_t NumberAt(int row) const;
    int RowOfNumber(size_t number) const;
    bool IsFailedAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct SRow {
        QStringList cells;
        QList<QVariant> keys;
        size_t number = 0;
        bool failed = false;
    };
    std::vector<SRow> m_rows;
};

class CTransactionsView : public QWidget {
    Q_OBJECT
public:
    CTransactionsView(CGuiDoc& doc, CMainFrame& frame, QWidget* parent = nullptr);
    ~CTransactionsView() override;

    const CTransactionTracker& Tracker() const { return m_follower->Tracker(); }
    CTransactionModel* Model() const { return m_model; }
    QTableView* Table() const { return m_table; }
    // Rebuilds the rows, the node list and the summary from the tracker.
    void Refresh();
    // Selects the first packet of a transaction in the packet window and marks its others.
    void ShowPackets(size_t number);

private:
    void OnCurrentRowChanged();

    CGuiDoc& m_doc;
    CMainFrame& m_frame;
    std::unique_ptr<CTransactionFollower> m_follower;
    CTransactionModel* m_model = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    QTableView* m_table = nullptr;
    QTableWidget* m_nodes = nullptr;
    QCheckBox* m_failedOnly = nullptr;
    QComboBox* m_nodeFilter = nullptr;
    QLabel* m_summary = nullptr;
    QStringList m_nodeNames;
};
