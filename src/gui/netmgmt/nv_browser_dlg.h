#pragma once
// Dialog 110 "NV Browser": the nodes and their NVs, the selected NV's fields and polled
// value, and "Set" with a value edit that normalises its text on double-click.

#include "core/netmgmt/snvt_format.h"

#include <QDialog>
#include <QLineEdit>
#include <functional>

class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class CKuvDoc;
class CNetVar;
class CNeuron;

// The value edit: a double-click hands its text to onDoubleClick.
class CNvValueEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    std::function<void()> onDoubleClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class CNvBrowserDlg : public QDialog {
    Q_OBJECT
public:
    explicit CNvBrowserDlg(CKuvDoc& doc, QWidget* parent = nullptr);

    QListWidget* NodeList() const { return m_nodes; }
    QListWidget* NvList() const { return m_nvs; }
    QLineEdit* DirectionEdit() const { return m_direction; }
    QLineEdit* LengthEdit() const { return m_length; }
    QLineEdit* GroupEdit() const { return m_group; }
    QLineEdit* ValueEdit() const { return m_value; }
    CNvValueEdit* SetEdit() const { return m_setValue; }
    // Why the last Set sent nothing; hidden after a Set that went out.
    QLabel* SetStatus() const { return m_setStatus; }
    QLineEdit* TypeEdit() const { return m_type; }
    QLineEdit* SelfDocEdit() const { return m_selfDoc; }
    QPushButton* SetButton() const { return m_set; }
    int Beeps() const { return m_beeps; }

    void OnSet();
    void OnNormalize();
    // The NV the operator chose "Show Trend" for in the NV list's context menu (which
    // closes the dialog); nullptr when none.
    CNetVar* TrendNetVar() const { return m_trendNv; }
    // The NV list's context menu for the NV at pos (nullptr off an NV); it selects the NV.
    QMenu* BuildNvContextMenu(const QPoint& pos);

private:
    void OnNodeSelected();
    void OnNvSelected();

    CKuvDoc& m_doc;
    CSNVTioFmt m_formatter;
    CNeuron* m_node = nullptr;
    CNetVar* m_nv = nullptr;
    CNetVar* m_trendNv = nullptr;
    QListWidget* m_nodes;
    QListWidget* m_nvs;
    QLineEdit* m_direction;
    QLineEdit* m_length;
    QLineEdit* m_group;
    QLineEdit* m_value;
    CNvValueEdit* m_setValue;
    QLabel* m_setStatus = nullptr;
    QLineEdit* m_type;
    QLineEdit* m_selfDoc;
    QPushButton* m_set;
    int m_beeps = 0;
};
