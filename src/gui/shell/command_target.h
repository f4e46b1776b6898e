#pragma once
// What a view or document offers the frame's command routing.

struct CCommandUI {
    bool enabled = false;
    bool checked = false;
};

class CCommandTarget {
public:
    virtual ~CCommandTarget() = default;
    // True when the id is one of this target's commands (and it ran).
    virtual bool OnCommand(int id) = 0;
    // True when the id is one of this target's commands; ui receives its state.
    virtual bool OnUpdateCommand(int id, CCommandUI& ui) = 0;
};
