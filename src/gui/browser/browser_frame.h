#pragma once
// CBrowserChildFrWnd: the object browser window's contents, a splitter with the tree on
// the left third and the properties list on the right.

#include <QSplitter>

class CGuiDoc;
class CObBrowserView;
class CPropertiesView;

class CBrowserChildFrWnd : public QSplitter {
    Q_OBJECT
public:
    explicit CBrowserChildFrWnd(CGuiDoc& doc, QWidget* parent = nullptr);

    CObBrowserView* Tree() const { return m_tree; }
    CPropertiesView* Properties() const { return m_properties; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    CObBrowserView* m_tree;
    CPropertiesView* m_properties;
    bool m_sized = false;
};
