#pragma once
// Dialog 121 "Analyzer Node Parameter": the analyzer node's Neuron ID, its two domain
// rows and the transaction timer settings (CAnalyzerNodeParams holds the rules).

#include "core/device/analyzer_node.h"
#include "core/netmgmt/net_mgmt.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class CKuvDoc;

class CAnalyzerNodeDlg : public QDialog {
    Q_OBJECT
public:
    // enableRow1: Shift was held as the dialog opened.
    CAnalyzerNodeDlg(CKuvDoc& doc, bool enableRow1, QWidget* parent = nullptr);

    // Shows a field check's message (default: a warning box).
    std::function<void(const QString&)> m_showMessage;

    QLabel* NeuronIdLabel() const { return m_neuronId; }
    QLineEdit* SubnetEdit(int row) const { return m_subnet[row & 1]; }
    QLineEdit* NodeEdit(int row) const { return m_node[row & 1]; }
    QComboBox* DomainCombo(int row) const { return m_domain[row & 1]; }
    QCheckBox* HexCheck(int row) const { return m_hex[row & 1]; }
    QComboBox* RptTimerCombo() const { return m_rpt; }
    QComboBox* RcvTimerCombo() const { return m_rcv; }
    QComboBox* TxTimerCombo() const { return m_tx; }
    QLineEdit* RetryEdit() const { return m_retry; }
    CAnalyzerNodeParams& Params() { return m_params; }

    // "Set": checks, writes the changed rows, stores the timers and ends with OK.
    void OnSet();
    // Set is waiting for the analyzer.
    bool IsBusy() const { return m_busy; }
    void done(int result) override;

private:
    using Rows = std::array<CDomainRow, CAnalyzerNodeParams::kRows>;
    void ShowFields();
    void ReadFields();

    CKuvDoc& m_doc;
    CNetMgmt m_nm;
    CAnalyzerNodeParams m_params;
    QLabel* m_neuronId;
    QLineEdit* m_subnet[2];
    QLineEdit* m_node[2];
    QComboBox* m_domain[2];
    QCheckBox* m_hex[2];
    QComboBox* m_rpt;
    QComboBox* m_rcv;
    QComboBox* m_tx;
    QLineEdit* m_retry;
    bool m_busy = false;
};
