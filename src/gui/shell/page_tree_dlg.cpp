#include "gui/shell/page_tree_dlg.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStackedLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

CPageDialog::CPageDialog(const QString& caption, QWidget* parent) : QWidget(parent), m_caption(caption)
{
    setWindowTitle(caption);
}

CPageTreeDlg::CPageTreeDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Options");
    m_normalFont = font();
    m_boldFont = m_normalFont;
    m_boldFont.setWeight(QFont::Bold);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName("pageTree");
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setFixedWidth(140);

    m_caption = new QLabel(this);
    m_caption->setObjectName("captionBand");
    m_caption->setFont(m_boldFont);
    m_caption->setAutoFillBackground(true);
    m_caption->setContentsMargins(10, 0, 0, 0);
    m_caption->setMinimumHeight(24);
    m_caption->setStyleSheet("QLabel#captionBand { background: palette(mid); color: black; }");

    m_pageArea = new QWidget(this);
    auto* pageLayout = new QVBoxLayout(m_pageArea);
    pageLayout->setContentsMargins(0, 10, 0, 0);

    auto* right = new QVBoxLayout;
    right->addWidget(m_caption);
    right->addWidget(m_pageArea, 1);

    auto* top = new QHBoxLayout;
    top->addWidget(m_tree);
    top->addLayout(right, 1);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPageTreeDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPageTreeDlg::reject);

    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top, 1);
    outer->addWidget(line);
    outer->addWidget(buttons);
    resize(520, 300);

    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
        if (!m_initialised)
            return;
        m_selectedItem = item;
        for (auto* page : m_pages)
            page->hide();
        ShowSelectedPage();
    });
}

void CPageTreeDlg::AddPage(CPageDialog* page, CPageDialog* parentPage)
{
    page->SetParentPage(parentPage);
    m_pages.append(page);
}

void CPageTreeDlg::SelectPage(int index)
{
    m_selectedPage = index;
    if (m_initialised && index >= 0 && index < m_pages.size() && m_pages[index]->TreeItem())
        m_tree->setCurrentItem(m_pages[index]->TreeItem());
}

void CPageTreeDlg::showEvent(QShowEvent* event)
{
    if (!m_initialised)
        InitDialog();
    QDialog::showEvent(event);
}

void CPageTreeDlg::InitDialog()
{
    for (auto* page : m_pages) {
        page->setParent(m_pageArea);
        m_pageArea->layout()->addWidget(page);
        page->OnInitPage();
        page->hide();
        QTreeWidgetItem* item = nullptr;
        if (page->ParentPage() && page->ParentPage()->TreeItem()) {
            item = new QTreeWidgetItem(page->ParentPage()->TreeItem(), QStringList(page->Caption()));
            page->ParentPage()->TreeItem()->setExpanded(true);
        } else {
            item = new QTreeWidgetItem(m_tree, QStringList(page->Caption()));
        }
        page->SetTreeItem(item);
    }
    // One width for every page: the widest caption in bold, as the selected page shows it.
    const QFontMetrics bold(m_boldFont);
    int widest = 0;
    for (auto* page : m_pages) {
        int depth = 0;
        for (CPageDialog* p = page->ParentPage(); p; p = p->ParentPage())
            ++depth;
        widest = std::max(widest, (depth + 1) * m_tree->indentation() + bold.horizontalAdvance(page->Caption()));
    }
    m_tree->setFixedWidth(std::max(140, widest + 2 * m_tree->frameWidth() + 16));
    m_initialised = true;
    if (m_selectedPage == -1 && !m_pages.isEmpty())
        m_selectedPage = 0;
    const int wanted = m_selectedPage;
    if (wanted >= 0 && wanted < m_pages.size() && m_pages[wanted]->TreeItem()) {
        m_selectedItem = m_pages[wanted]->TreeItem();
        m_tree->setCurrentItem(m_selectedItem);
    }
    ShowSelectedPage();
}

void CPageTreeDlg::ShowSelectedPage()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item) {
        item = m_tree->topLevelItem(0);
        if (!item)
            return;
        m_tree->setCurrentItem(item);
    }
    m_selectedItem = item;
    for (int i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i]->TreeItem() == item) {
            m_selectedPage = i;
            m_pages[i]->show();
        }
    }
    m_caption->setText(item->text(0));
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = m_tree->topLevelItem(i);
        top->setFont(0, top == item ? m_boldFont : m_normalFont);
    }
}

QString CPageTreeDlg::CaptionText() const
{
    return m_caption->text();
}

void CPageTreeDlg::accept()
{
    for (auto* page : m_pages)
        page->OnOK();
    QDialog::accept();
}

void CPageTreeDlg::reject()
{
    for (auto* page : m_pages)
        page->OnCancel();
    QDialog::reject();
}
