#include "core/app/app_context.h"

#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/link/analyzer_link.h"

CAppContext::CAppContext() : CAppContext(std::make_shared<CMemoryProfile>(), std::make_shared<CSystemClock>()) {}

CAppContext::CAppContext(std::shared_ptr<CProfile> profile, std::shared_ptr<CClock> clock)
    : m_profile(std::move(profile)), m_clock(std::move(clock))
{
    if (!m_profile)
        m_profile = std::make_shared<CMemoryProfile>();
    if (!m_clock)
        m_clock = std::make_shared<CSystemClock>();
}

CAppContext::~CAppContext() = default;

void CAppContext::SetLink(std::unique_ptr<CAnalyzerLink> link)
{
    if (m_linkGate)
        m_linkGate();
    m_link = std::move(link);
}

std::unique_ptr<CAnalyzerLink> CAppContext::ReleaseLink()
{
    if (m_linkGate)
        m_linkGate();
    return std::move(m_link);
}
