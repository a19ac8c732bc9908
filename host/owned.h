#pragma once
/// One owner for a C library's resources: a unique_ptr that frees with the library's own
/// function. Each resource gets a one-line alias where it is used:
///
///   using Pattern = host::Owned<FcPattern, FcPatternDestroy>;
///   Pattern p(FcPatternCreate());   // FcPatternDestroy(p) when it goes; nothing for null
#include <memory>

namespace host {

template <class T, auto Free>
struct Freer {
  void operator()(T* p) const { Free(p); }
};

template <class T, auto Free>
using Owned = std::unique_ptr<T, Freer<T, Free>>;

}  // namespace host
