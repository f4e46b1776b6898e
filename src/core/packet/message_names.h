#pragma once
// Classification and naming of application message codes (first data byte of an APDU).

#include <cstdint>
#include <string>

enum class EMessageKind {
    kNetVar,      // 0x80-0xFF
    kServicePin,  // 0x7F and 0x3F
    kNamed,       // a management or diagnostics table entry with a name
    kUnnamed,     // everything else: shown as its code
};

EMessageKind ClassifyMessage(uint8_t code);
// Table name of a code, or nullptr when it has none (also for NV and service pin codes).
const char* GetMessageName(uint8_t code);

// Text of a message below 0x80 of count >= 1 data bytes: "Name: " or "6D: " followed by
// data[1..count-1], each as two hex digits and a blank. Service pin codes give the
// service pin text. "" for count <= 0.
std::string MessageText(const uint8_t* data, int count);
// "Service Pin " + Neuron ID (data[1..6], 12 hex digits) + " " + program ID (data[7..14]:
// 16 hex digits when bit 7 of data[7] is set, else characters up to a zero byte).
// A message cut short shows what it holds: the Neuron ID and program ID bytes present.
std::string ServicePinText(const uint8_t* data, int count);
