// A capture document on a scripted link with the packet log switched on into a fresh
// directory of its own, removed with everything in it afterwards.
#pragma once

#include "tests/core/capture/script_link.h"

#include "core/app/app_context.h"
#include "core/base/clock.h"
#include "core/base/profile.h"
#include "core/capture/kuv_doc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

class CLogDocTest : public ::testing::Test {
protected:
    explicit CLogDocTest(const std::string& prefix)
        : clock(std::make_shared<CTestClock>()), profile(std::make_shared<CMemoryProfile>()), context(profile, clock)
    {
        std::string base = ::testing::TempDir();
        if (base.empty() || base.back() != '/')
            base += '/';
        dir = base + prefix + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ::mkdir(dir.c_str(), 0700);
        auto l = std::make_unique<CScriptLink>(*clock);
        link = l.get();
        context.SetLink(std::move(l));
        doc = std::make_unique<CKuvDoc>(context);
        doc->OnNewDocument();
        profile->SetInt(profile_keys::kLogFileActive, 1);
        profile->SetString(profile_keys::kLogFile, dir);
    }

    ~CLogDocTest() override
    {
        doc.reset();
        EmptyDirectory();
        ::rmdir(dir.c_str());
    }

    // The names in the log directory, sorted.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            ::closedir(d);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    void EmptyDirectory()
    {
        for (const std::string& f : Files())
            std::remove((dir + "/" + f).c_str());
    }

    std::string Read(const std::string& name) const
    {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Offers n broadcast records and fetches them; the number of packets fetched.
    size_t Fetch(size_t n, uint8_t flags = 0)
    {
        for (size_t i = 0; i < n; ++i)
            link->records.push_back(SerialRecord(65104 * (i + 1), 0, BroadcastFrame(), flags));
        link->SetWaiting(static_cast<uint16_t>(link->records.size()));
        return doc->FetchPackets(n);
    }

    std::shared_ptr<CTestClock> clock;
    std::shared_ptr<CMemoryProfile> profile;
    CAppContext context;
    CScriptLink* link;
    std::unique_ptr<CKuvDoc> doc;
    std::string dir;
};
