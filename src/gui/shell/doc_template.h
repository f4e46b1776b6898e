#pragma once
// The window kinds of a document, registered by the application in this order:
// packets, node text view, node list, report, object browser, transactions, trends.

#include <QString>
#include <functional>

class CGuiDoc;
class CMainFrame;
class QWidget;

enum class EWindowKind { Packets, NodeView, NodeList, Report, Browser, Statistics, Transactions, Trends };

struct CDocTemplate {
    EWindowKind kind;
    QString windowName;  // first part of the document string: "Packets", "Nodes", "Log", ...
    // Creates the view of this kind for a document; empty while the kind has no view yet.
    std::function<QWidget*(CGuiDoc&, CMainFrame&)> createView;

    bool IsAvailable() const { return static_cast<bool>(createView); }
};
