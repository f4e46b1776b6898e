#include "core/device/device_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

TEST(DeviceList, CutsTheNameBeforeTheLastDotOfItsLastComponent)
{
    const struct {
        const char* value;
        const char* expected;
    } cases[] = {
        {"X.LON1", "X"},
        {"LON3", "LON3"},
        {"/dev/lon1.0", "/dev/lon1"},
        {"/run/lon.d/lon1", "/run/lon.d/lon1"},
        {"/run/lon.d/lon1.0", "/run/lon.d/lon1"},
        {"./lon1", "./lon1"},
        {"\\\\.\\LON1", "\\\\.\\LON1"},
        {"a.b.c", "a.b"},
        {"trailing.", "trailing"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CutDeviceName(c.value), c.expected) << c.value;
}

TEST(DeviceList, SerialEntryFirstThenSectionsWithAReadableDeviceName)
{
    CDeviceList list;
    list.AddText("[LON1]\ndevice name = /dev/lon1.0\n"
                 "[LON2]\nother = 1\n"
                 "[ABC]\ndevice name = X.LON1\n");
    const auto& e = list.Entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].label, "KUV on COM");
    EXPECT_EQ(e[0].type, "KUV");
    EXPECT_EQ(e[0].name, "");
    EXPECT_EQ(e[1].label, "LON1");
    EXPECT_EQ(e[1].type, "VNI");
    EXPECT_EQ(e[1].name, "/dev/lon1");
    EXPECT_EQ(e[2].label, "ABC");
    EXPECT_EQ(e[2].name, "X");
}

TEST(DeviceList, OverlongNamesAreSkippedAndTheFirstFileWinsADuplicate)
{
    const std::string dir = ::testing::TempDir();
    const std::string user = dir + "/devices_user.ini", sys = dir + "/devices_sys.ini";
    std::ofstream(user) << "[LON1]\ndevice name = /dev/user.0\n[" << std::string(65, 'L')
                        << "]\ndevice name = x\n[LONG]\ndevice name = " << std::string(128, 'n') << "\n";
    std::ofstream(sys) << "[lon1]\ndevice name = /dev/system.0\n[LON9]\ndevice name = LON9\n";

    CDeviceList list;
    list.Load({user, dir + "/missing.ini", sys});
    const auto& e = list.Entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].name, "/dev/user");
    EXPECT_EQ(e[2].label, "LON9");
    std::remove(user.c_str());
    std::remove(sys.c_str());
}

#include "core/device/serial_devices.h"

TEST(SerialDevices, ComNumbersMapToTtySWithoutAProfileEntry)
{
    EXPECT_EQ(DefaultSerialDevice(1), "/dev/ttyS0");
    EXPECT_EQ(DefaultSerialDevice(6), "/dev/ttyS5");
    for (const auto& dev : ListSerialDevices())
        EXPECT_EQ(dev.rfind("/dev/", 0), 0u) << dev;
}

#include "core/app/app_context.h"
#include "core/device/device_link.h"
#include "core/link/analyzer_link.h"

TEST(DeviceLink, KuvMakesTheSerialLinkVniTheDriverLinkAndNothingElseALink)
{
    CAppContext context;
    std::string error;
    auto serial = CreateLinkForDevice(context, "KUV", "", error);
    ASSERT_NE(serial, nullptr);
    EXPECT_EQ(serial->GetDeviceKind(), EDeviceKind::Serial);
    EXPECT_TRUE(error.empty());
    auto driver = CreateLinkForDevice(context, "VNI", "LON1", error);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->GetDeviceKind(), EDeviceKind::Driver);

    for (const char* type : {"", "XYZ", "kuv"}) {
        EXPECT_EQ(CreateLinkForDevice(context, type, "LON1", error), nullptr) << type;
        EXPECT_FALSE(error.empty()) << type;
    }
}
