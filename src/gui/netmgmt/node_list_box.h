#pragma once
// The node list of the node dialogs: one row per node of the document's list by its
// display name, the row's list index as its data.

class QListWidget;
class CNeuron;
class CNeuronList;

// Refills box without signals; the row of current, if it is listed, becomes current.
void FillNodeListBox(QListWidget& box, const CNeuronList& nodes, const CNeuron* current);
