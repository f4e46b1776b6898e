#pragma once
// "NV Filter" (dialog 118): the node and the network variable of an NV filter, polled
// when chosen, and a match value on its data.

#include "gui/filters/filter_dlg_util.h"

#include <QDialog>
#include <memory>

class CKuvDoc;
class CLON_Filter;
class CNetVar;
class CNeuron;
class CSNVTioFmt;
class QLineEdit;
class QListWidget;
class QPushButton;

class CNvFilterDlg : public QDialog {
    Q_OBJECT
public:
    CNvFilterDlg(CKuvDoc& doc, CLON_Filter& filter, FilterExec exec = {}, QWidget* parent = nullptr);
    ~CNvFilterDlg() override;

    // The node written into the filter by OK; none otherwise.
    CNeuron* ChosenNode() const { return m_reportedNode; }

    QLineEdit* NameEdit() const { return m_name; }
    QListWidget* NodeList() const { return m_nodes; }
    QListWidget* VariableList() const { return m_vars; }
    QLineEdit* DirectionEdit() const { return m_direction; }
    QLineEdit* LengthEdit() const { return m_length; }
    QLineEdit* CurrentTextEdit() const { return m_currentText; }
    QLineEdit* CurrentHexEdit() const { return m_currentHex; }
    QLineEdit* MatchValueEdit() const { return m_match; }
    QPushButton* OkButton() const { return m_ok; }

public slots:
    void accept() override;

private:
    void FillNodes();
    void FillVariables();
    void OnNodeSelected();
    void OnVariableSelected();
    void ShowVariable(bool poll);
    void ClearDetails();
    void UpdateOk();
    void OnMatchEdited(const QString& text);
    int MatchLimit() const;

    CKuvDoc& m_doc;
    CLON_Filter& m_filter;
    FilterExec m_exec;
    std::unique_ptr<CSNVTioFmt> m_formatter;
    CNeuron* m_node = nullptr;
    CNetVar* m_var = nullptr;
    CNeuron* m_reportedNode = nullptr;
    QString m_nameCopy;
    QString m_lastValidMatch;
    bool m_filling = false;

    QLineEdit* m_name = nullptr;
    QListWidget* m_nodes = nullptr;
    QListWidget* m_vars = nullptr;
    QLineEdit* m_direction = nullptr;
    QLineEdit* m_length = nullptr;
    QLineEdit* m_currentText = nullptr;
    QLineEdit* m_currentHex = nullptr;
    QLineEdit* m_match = nullptr;
    QPushButton* m_ok = nullptr;
};
