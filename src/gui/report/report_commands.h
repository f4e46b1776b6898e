#pragma once
// The report commands of a document: "Consistency Report" (32804) with its options
// dialog (124, "Consistency Report").

#include "core/report/consistency_check.h"
#include "gui/shell/command_target.h"

#include <QDialog>

class QCheckBox;
class CGuiDoc;
class CKuvApp;

class CConsistencyDlg : public QDialog {
    Q_OBJECT
public:
    explicit CConsistencyDlg(QWidget* parent = nullptr);

    CCheckOptions Options() const;
    QCheckBox* WarnUnbound() const { return m_warn; }
    QCheckBox* CheckStates() const { return m_states; }

private:
    QCheckBox* m_warn;
    QCheckBox* m_states;
    QCheckBox* m_reload;  // never shown, no effect
};

bool ReportDocumentUpdateCommand(CKuvApp& app, CGuiDoc& doc, int id, CCommandUI& ui);
bool ReportDocumentCommand(CKuvApp& app, CGuiDoc& doc, int id);
