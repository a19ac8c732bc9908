#pragma once
/// The test server behaving as the real host does, by switches a test sets in the
/// environment before the server starts (a local server inherits its client's):
///   SWAPWRIGHT_TEST_REAL_HOST=busy,arrays,propget,underscore   (or "all")
///   busy        rejects calls as busy (SERVERCALL_RETRYLATER) for its first 2 s
///   arrays      ChangeText, ChangeGrep and ChangeGlyph return a SAFEARRAY of the
///               changed texts (VARIANTs holding IDispatch)
///   propget     Item and Count answer a property get only, not a plain method call
///   underscore  type information names each class with a leading underscore
#include <string_view>

namespace comserver {

struct RealHost {
  bool busy = false, arrays = false, propertyGetsOnly = false, underscore = false;
};
const RealHost& realHost();

/// The busy period starts with the server's first incoming call or activation.
bool busyNow();

}  // namespace comserver
