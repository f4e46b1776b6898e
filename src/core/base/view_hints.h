#pragma once
// The hints a document's views receive through UpdateAllViews(hint, object).

// Lay out again; the packet view keeps its selection.
inline constexpr int kHintLayout = 0;
// The packet view selects the last packet of its page (after Prev Page).
inline constexpr int kHintSelectPageLast = 1;
// The packet view selects the first packet of its page (after Next Page).
inline constexpr int kHintSelectPageFirst = 2;
// The packet view selects the last packet of the capture (new packets arrived).
inline constexpr int kHintSelectLastPacket = 3;
// The object passed along is the browser object whose properties are shown.
inline constexpr int kHintShowProperties = 501;
// The filter list or the filter group changed.
inline constexpr int kHintFiltersChanged = 504;
// The node database (nodes or domains) changed.
inline constexpr int kHintNodeDatabase = 505;
