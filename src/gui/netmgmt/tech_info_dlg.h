#pragma once
// Dialog 125 "Technical Informations": the raw fields of a node and of one of its NVs as
// property lists, and memory reads and writes by address.

#include <QDialog>
#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class CKuvDoc;
class CNeuron;

class CTechInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTechInfoDlg(CKuvDoc& doc, QWidget* parent = nullptr);

    // Shows the count's range message (default: a warning box).
    std::function<void(const QString&)> m_showMessage;

    QListWidget* NodeList() const { return m_nodes; }
    QTreeWidget* NodeInfo() const { return m_nodeInfo; }
    QListWidget* NvList() const { return m_nvs; }
    QTreeWidget* NvInfo() const { return m_nvInfo; }
    QLineEdit* AddressEdit() const { return m_address; }
    QLineEdit* CountEdit() const { return m_count; }
    QLineEdit* ValueEdit() const { return m_value; }
    QPushButton* GetButton() const { return m_get; }
    QPushButton* SetButton() const { return m_set; }
    int Beeps() const { return m_beeps; }

    void OnGet();
    void OnSet();

private:
    void OnNodeSelected();
    void OnNvSelected();
    void UpdateMemoryButtons();
    bool TakeCount(int& count);
    void Beep();

    CKuvDoc& m_doc;
    CNeuron* m_node = nullptr;
    QListWidget* m_nodes;
    QTreeWidget* m_nodeInfo;
    QListWidget* m_nvs;
    QTreeWidget* m_nvInfo;
    QLineEdit* m_address;
    QLineEdit* m_count;
    QLineEdit* m_value;
    QPushButton* m_get;
    QPushButton* m_set;
    int m_beeps = 0;
};
