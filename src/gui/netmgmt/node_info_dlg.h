#pragma once
// Dialog 117 "Node Information": the nodes, the command list and its result lines, the
// location, self-documentation and domains of the selected node. Dialog 119 "Known
// Domains": the document's domains and the subnets seen in each.

#include <QDialog>

class QComboBox;
class QLineEdit;
class QListWidget;
class CKuvDoc;
class CNeuron;

class CNodeInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit CNodeInfoDlg(CKuvDoc& doc, QWidget* parent = nullptr);

    QListWidget* NodeList() const { return m_nodes; }
    QComboBox* CommandCombo() const { return m_commands; }
    QListWidget* StatusList() const { return m_status; }
    QLineEdit* LocationEdit() const { return m_location; }
    QLineEdit* SelfDocEdit() const { return m_selfDoc; }
    QLineEdit* DomainEdit(int d, int field) const { return m_domain[d][field]; }  // field 0 ID, 1 S, 2 N
    CNeuron* SelectedNode() const { return m_node; }

    // Runs the command list's entry index (as choosing it in the combo does).
    void RunCommand(int index);
    // A command is running: a second one is refused until it has ended.
    bool IsBusy() const { return m_busy; }

private:
    void FillNodes();
    void OnNodeSelected();
    void SetStatus(const std::vector<std::string>& lines);

    CKuvDoc& m_doc;
    CNeuron* m_node = nullptr;
    bool m_busy = false;
    QListWidget* m_nodes;
    QComboBox* m_commands;
    QListWidget* m_status;
    QLineEdit* m_location;
    QLineEdit* m_selfDoc;
    QLineEdit* m_domain[2][3];
};

class CKnownDomainsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CKnownDomainsDlg(CKuvDoc& doc, QWidget* parent = nullptr);

    QListWidget* DomainList() const { return m_list; }
    QLineEdit* SubnetsEdit() const { return m_subnets; }

private:
    CKuvDoc& m_doc;
    QListWidget* m_list;
    QLineEdit* m_subnets;
};
