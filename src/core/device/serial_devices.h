#pragma once
// Serial devices present on this machine, for choosing the device behind "COMn".

#include <string>
#include <vector>

// /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*, /dev/serial/by-id/*, in that order, sorted
// within each group (ttyS2 before ttyS10).
std::vector<std::string> ListSerialDevices();

// The device a COM number stands for when the profile maps none: /dev/ttyS(n-1).
std::string DefaultSerialDevice(int comNumber);
