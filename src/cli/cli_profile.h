#pragma once
// The profile the CLI uses: the INI file $XDG_CONFIG_HOME/quintar/quintar.ini (~/.config
// when unset), section [KUV], kept by QSettings in the module quintar-ini.so (see
// cli/ini/ini_profile.h). The module is loaded on the first call, so commands that never
// read the profile start without QtCore. Built without Qt: an in-memory profile.

#include "core/base/profile.h"

#include <memory>

// A module that cannot be loaded is reported on stderr and ends the run with status 1:
// going on with default settings would talk to the wrong port without a word.
std::shared_ptr<CProfile> OpenCliProfile();
