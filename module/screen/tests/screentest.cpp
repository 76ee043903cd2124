/*
 * Holds the loaded module and its two entry points across a suite's tests.
 */
#include "module/screen/tests/screentest.h"

void* Screen::lib_ = nullptr;
ZOpLoadDllWFn Screen::load_ = nullptr;
ZOpUnLoadDllFn Screen::unload_ = nullptr;
