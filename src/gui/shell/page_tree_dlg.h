#pragma once
// A dialog with a tree of setting pages and a caption band above the page shown.

#include <QDialog>
#include <QFont>
#include <QList>
#include <QWidget>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class QDialogButtonBox;

// Base of every option page: a child window shown inside CPageTreeDlg.
class CPageDialog : public QWidget {
    Q_OBJECT
public:
    explicit CPageDialog(const QString& caption, QWidget* parent = nullptr);

    QString Caption() const { return m_caption; }
    QTreeWidgetItem* TreeItem() const { return m_item; }
    void SetTreeItem(QTreeWidgetItem* item) { m_item = item; }
    CPageDialog* ParentPage() const { return m_parentPage; }
    void SetParentPage(CPageDialog* page) { m_parentPage = page; }

    // Reads the controls back into the page's fields.
    virtual void OnOK() {}
    virtual void OnCancel() {}
    // Fills the controls from the fields; called before the page is first shown.
    virtual void OnInitPage() {}

private:
    QString m_caption;
    QTreeWidgetItem* m_item = nullptr;
    CPageDialog* m_parentPage = nullptr;
};

class CPageTreeDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPageTreeDlg(QWidget* parent = nullptr);

    void AddPage(CPageDialog* page, CPageDialog* parentPage = nullptr);
    void SelectPage(int index);
    int GetSelectedPage() const { return m_selectedPage; }
    const QList<CPageDialog*>& Pages() const { return m_pages; }
    QTreeWidget* Tree() const { return m_tree; }
    QString CaptionText() const;

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void InitDialog();
    void ShowSelectedPage();

    QFont m_boldFont;
    QFont m_normalFont;
    QTreeWidget* m_tree = nullptr;
    QLabel* m_caption = nullptr;
    QWidget* m_pageArea = nullptr;
    QTreeWidgetItem* m_selectedItem = nullptr;
    QList<CPageDialog*> m_pages;
    int m_selectedPage = -1;
    bool m_initialised = false;
};
