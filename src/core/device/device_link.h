#pragma once
// The start-up contract of the device choice: "KUV" makes the serial link, "VNI" the
// driver link for the chosen device name; anything else makes no link.

#include <memory>
#include <string>

class CAnalyzerLink;
class IRunContext;

// The new link, ready for Initialize, or nullptr with the reason in error.
std::unique_ptr<CAnalyzerLink> CreateLinkForDevice(IRunContext& context, const std::string& type,
                                                   const std::string& deviceName, std::string& error);
