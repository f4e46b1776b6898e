#pragma once
// The objects of the object browser: nodes, variables, domains, subnets and filters as a
// lazily filled tree, with the properties rows each kind shows.

#include "core/base/command_id.h"
#include "core/base/view_hints.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDomainEntry;
class CKuvDoc;
class CLON_Filter;
class CNetMgmt;
class CNetVar;
class CNeuron;
class CSNVTioFmt;

namespace browser {

enum EKind : std::int16_t {
    kNodes = 0,
    kNode = 1,
    kNetVars = 2,
    kNetVar = 3,
    kDomains = 4,
    kDomain = 5,
    kSubnets = 6,
    kSubnet = 7,
    kFilters = 8,
    kFilter = 9,
};

// Image indices of the browser's image list.
constexpr int kImageNode = 9;
constexpr int kImageCurrent = 13;
constexpr int kImageSelected = 14;
constexpr int kImageInput = 15;
constexpr int kImageOutput = 16;
constexpr int kImageFolder = 17;
constexpr int kImageFolderFilled = 18;
constexpr int kImageCount = 19;

struct SPropertyRow {
    std::string property;
    std::string value;
    bool operator==(const SPropertyRow&) const = default;
};
using PropertyRows = std::vector<SPropertyRow>;

// The Query Status exchange with a node: response code first, false when none came.
using StatusQuery = std::function<bool(const CNeuron& node, std::array<std::uint8_t, 16>& response)>;

// What every object of one tree shares: the document, the formatter and the status query.
struct SBrowserContext {
    CKuvDoc* doc = nullptr;
    const CSNVTioFmt* formatter = nullptr;
    StatusQuery queryStatus;  // empty: every query fails
    // What the captured traffic says against the configuration of a node or a variable
    // (the lines of the traffic check); empty: nothing.
    std::function<std::vector<std::string>(const CNeuron* node, const CNetVar* nv)> trafficFindings;
};

// Class name of a kind ("Nodes", "Node", ...); "" outside 0-9.
const char* KindClassName(int kind);
// The size and count tables of the read-only buffer codes (code 0-15).
int BufferSizeOf(int code);
int BufferCountOf(int code);
// Repeat/transmit and receive timer codes in ms.
int TxTimerMs(int code);
int RcvTimerMs(int code);

class BrowserObject {
public:
    using Children = std::vector<std::unique_ptr<BrowserObject>>;

    virtual ~BrowserObject() = default;
    BrowserObject(const BrowserObject&) = delete;
    BrowserObject& operator=(const BrowserObject&) = delete;

    // The three roots on a document.
    static std::unique_ptr<BrowserObject> MakeNodesRoot(const SBrowserContext* context);
    static std::unique_ptr<BrowserObject> MakeDomainsRoot(const SBrowserContext* context);
    static std::unique_ptr<BrowserObject> MakeFiltersRoot(const SBrowserContext* context);

    int GetKind() const { return m_kind; }
    // The label as shown ("Unknown" when empty).
    std::string GetLabel() const { return m_label.empty() ? std::string("Unknown") : m_label; }
    void SetLabel(std::string label) { m_label = std::move(label); }
    BrowserObject* GetParent() const { return m_parent; }
    const Children& GetChildren() const { return m_children; }
    bool IsFilled() const { return m_filled; }

    CNeuron* GetNode() const { return m_node; }
    CNetVar* GetNetVar() const { return m_netVar; }
    CLON_Filter* GetFilter() const { return m_filter; }
    const CDomainEntry* GetDomain() const { return m_domain; }
    int GetSubnet() const { return m_subnet; }

    virtual int GetSelectedImage() const { return kImageSelected; }
    virtual bool IsCommandEnabled(ECommandId /*command*/) const { return false; }
    // The core's part of a command (node commands); false when nothing was done.
    virtual bool OnCommand(ECommandId /*command*/, CNetMgmt* /*nm*/) { return false; }
    virtual int GetImage() const { return m_filled ? kImageFolderFilled : kImageFolder; }
    virtual void ShowProperties(PropertyRows& rows) const = 0;
    // Mode 0: 0 when both show the same thing, else non-zero. Mode 2: sibling order,
    // negative when this comes first.
    virtual int Compare(const BrowserObject& other, int mode) const;

    // Creates the children once (no-op when some exist) and sets the filled flag.
    void Fill();
    // Deletes the children and clears the filled flag.
    void ClearChildren();
    // The children sorted by Compare mode 2 (stable for unordered kinds).
    std::vector<BrowserObject*> SortedChildren() const;
    // The rows of the properties list: ("Object class:", class name), then the kind's rows.
    PropertyRows Properties() const;

protected:
    BrowserObject(int kind, const SBrowserContext* context, BrowserObject* parent);
    virtual void CreateChildren() = 0;
    BrowserObject* Add(std::unique_ptr<BrowserObject> child);
    // Sibling order inside one kind; 1 ("the first is the greater") unless overridden.
    virtual int CompareSameKind(const BrowserObject&) const { return 1; }

    std::int16_t m_kind;
    std::string m_label;
    BrowserObject* m_parent;
    const SBrowserContext* m_context;
    Children m_children;
    bool m_filled = false;

    CNeuron* m_node = nullptr;
    CNetVar* m_netVar = nullptr;
    CLON_Filter* m_filter = nullptr;
    const CDomainEntry* m_domain = nullptr;
    const void* m_list = nullptr;  // the document list a root or folder shows
    int m_subnet = 0;

    friend class BrowserFactory;
    friend std::unique_ptr<BrowserObject> MakeNodeObject(const SBrowserContext*, BrowserObject*, CNeuron*,
                                                         const std::string&);
};

// Node object of a document node (labelled by display name unless label is given).
std::unique_ptr<BrowserObject> MakeNodeObject(const SBrowserContext* context, BrowserObject* parent, CNeuron* node,
                                              const std::string& label = {});

}  // namespace browser
