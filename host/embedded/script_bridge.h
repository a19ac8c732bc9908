#pragma once
// The bridge of objects: the script's global `app`, whose properties are the host's
// preference and option sets, and the few plain objects scripts name (NothingEnum,
// Capitalization, Position). Nothing else in the global object reaches outside.
#include "duktape.h"

namespace host::embedded {

/// Sets up the global object of a fresh heap; a protected call's function.
duk_ret_t setupGlobals(duk_context* ctx, void*);

}  // namespace host::embedded
