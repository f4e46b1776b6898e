#pragma once
// The report commands of a document: "Consistency Report" (32804) with its options
// dialog (124, "Consistency Report").

#include "core/report/consistency_check.h"
#include "core/traffic_check/traffic_check.h"
#include "gui/shell/command_target.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QGroupBox;
class QSpinBox;
class CGuiDoc;
class CKuvApp;

class CConsistencyDlg : public QDialog {
    Q_OBJECT
public:
    // traffic: the document has packets and nodes; the "Traffic against configuration"
    // choices are shown.
    explicit CConsistencyDlg(QWidget* parent = nullptr, bool traffic = false);

    CCheckOptions Options() const;
    STrafficCheckOptions TrafficOptions() const;
    QCheckBox* WarnUnbound() const { return m_warn; }
    QCheckBox* CheckStates() const { return m_states; }
    QGroupBox* Traffic() const { return m_traffic; }
    // One check box per finding kind, in ETrafficFinding order.
    const std::vector<QCheckBox*>& TrafficKinds() const { return m_kinds; }
    QSpinBox* LossyShare() const { return m_share; }

private:
    QCheckBox* m_warn;
    QCheckBox* m_states;
    QCheckBox* m_reload;  // never shown, no effect
    QGroupBox* m_traffic = nullptr;
    std::vector<QCheckBox*> m_kinds;
    QSpinBox* m_share = nullptr;
};

bool ReportDocumentUpdateCommand(CKuvApp& app, CGuiDoc& doc, ECommandId id, CCommandUI& ui);
bool ReportDocumentCommand(CKuvApp& app, CGuiDoc& doc, ECommandId id);
