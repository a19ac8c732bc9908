#pragma once
/// Resource ids of swapwright.exe (swapwright.rc); shared with the code that loads them.
#define SWAPWRIGHT_ICON 1
