#pragma once
// The network scan's options, kept by the capture document for the scan dialog.

struct CScanOptions {
    static constexpr int kMaxSubnet = 255;

    int subnet = 0;               // 0: the whole domain
    bool loadUnknownOnly = true;  // off: every node is reset and uploaded again
    bool uploadOnly = false;      // on: no broadcasts, only the IDs the analyzer has seen

    bool operator==(const CScanOptions&) const = default;
};
