#pragma once
// What a view or document offers the frame's command routing.

#include "core/base/command_id.h"

struct CCommandUI {
    bool enabled = false;
    bool checked = false;
};

class CCommandTarget {
public:
    virtual ~CCommandTarget() = default;
    // True when the id is one of this target's commands (and it ran).
    virtual bool OnCommand(ECommandId id) = 0;
    // True when the id is one of this target's commands; ui receives its state.
    virtual bool OnUpdateCommand(ECommandId id, CCommandUI& ui) = 0;
};
