// The script bridge: one Duktape heap per host, whose global `app` reaches the same
// preference and option sets as the automation objects, and nothing else.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "duktape.h"
#include "host/embedded/domain/host.h"
#include "host/text.h"

namespace host::embedded {
namespace {

// One heap's budget, clock and host, handed to Duktape as the heap's user data. The allocators,
// the timeout hook and state() all get back to it that way, so it must outlive the heap.
struct HeapState {
  std::chrono::steady_clock::time_point deadline;
  // The timeout hook acts only while this is set, so building and tearing down a heap is not
  // measured against an old deadline.
  bool running = false;
  bool timedOut = false;
  // Both count the bytes Duktape asked for; the headers in front of the blocks are not included.
  std::size_t used = 0, limit = 0;
  bool outOfMemory = false;
  Host* host = nullptr;
};

// Duktape's allocations, counted so that a script cannot take the process's memory.
struct alignas(std::max_align_t) AllocHeader {
  // The size asked for, which dukFree and dukRealloc need to correct the count. The alignment of
  // the struct makes the address just past it fit for any ordinary type.
  std::size_t size;
};

// Refuses a request that would take `used` past `limit`, and notes the refusal in outOfMemory for
// run() to read later. Duktape gets the address after the header, never the header itself.
void* dukAlloc(void* ud, duk_size_t n) {
  auto* st = static_cast<HeapState*>(ud);
  // The first test keeps `limit - n` from wrapping below zero. With a limit of 100 and 90 used, a
  // request for 20 is refused because 90 > 80, and one for 10 just fits.
  if (n > st->limit || st->used > st->limit - n) {
    st->outOfMemory = true;
    return nullptr;
  }
  auto* h = static_cast<AllocHeader*>(std::malloc(sizeof(AllocHeader) + n));
  if (!h) return nullptr;
  h->size = n;
  st->used += n;
  return h + 1;
}

void dukFree(void* ud, void* p) {
  if (!p) return;
  auto* st = static_cast<HeapState*>(ud);
  AllocHeader* h = static_cast<AllocHeader*>(p) - 1;
  st->used -= h->size;
  std::free(h);
}

// Follows the contract of realloc: a null block is an allocation, size 0 is a free, and a failure
// returns null with the old block still valid and still counted.
void* dukRealloc(void* ud, void* p, duk_size_t n) {
  if (!p) return dukAlloc(ud, n);
  if (n == 0) {
    dukFree(ud, p);
    return nullptr;
  }
  auto* st = static_cast<HeapState*>(ud);
  AllocHeader* h = static_cast<AllocHeader*>(p) - 1;
  std::size_t old = h->size;
  // Only the growth is measured. With a limit of 100 and 90 used, growing a block from 30 to 40
  // passes (90 > 90 is false), while growing it to 50 is refused (90 > 80). Shrinking skips the
  // test.
  if (n > old && (n - old > st->limit || st->used > st->limit - (n - old))) {
    st->outOfMemory = true;
    return nullptr;
  }
  auto* nh = static_cast<AllocHeader*>(std::realloc(h, sizeof(AllocHeader) + n));
  if (!nh) return nullptr;
  nh->size = n;
  // The old size comes off first, so the unsigned sum cannot wrap: 90 - 30 + 40 gives 100.
  st->used = st->used - old + n;
  return nh + 1;
}

[[noreturn]] void dukFatal(void*, const char* msg) {
  // Only reached for an error outside a protected call, which this bridge never makes.
  std::fprintf(stderr, "script engine: fatal error: %s\n", msg ? msg : "(none)");
  // Duktape does not allow its fatal error handler to return.
  std::abort();
}

// Duktape keeps strings in CESU-8: a surrogate pair is two three-byte sequences.
std::string toCesu8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The inverse of toCesu8, which also takes four-byte UTF-8. A malformed byte becomes U+FFFD and
// decoding resumes at the very next byte, so one bad byte does not swallow the good text after it.
std::u16string fromCesu8(const char* p, std::size_t n) {
  std::u16string out;
  out.reserve(n);
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
  for (std::size_t i = 0; i < n;) {
    unsigned c = b(i);
    std::size_t len = c < 0x80             ? 1
                      : (c & 0xE0) == 0xC0 ? 2
                      : (c & 0xF0) == 0xE0 ? 3
                      : (c & 0xF8) == 0xF0 ? 4
                                           : 0;
    // Either a byte that cannot start a sequence, such as 0x80, or a sequence cut off by the end
    // of the input; the length test also keeps the loop below inside the buffer.
    if (len == 0 || i + len > n) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // The lead byte gives its low bits and each further byte six more: E2 82 AC starts as 2, grows
    // to 0x82 and ends as 0x20AC, the euro sign.
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k) {
      if ((b(i + k) & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (!ok) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    // Only a four-byte sequence gets here. 0x1F600 less 0x10000 is 0xF600, which splits into D83D
    // and DE00.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else if (cp > 0x10FFFF) {
      out.push_back(u'\uFFFD');
    } else {
      // A surrogate half in three bytes lands here as one unit, so the two halves of a CESU-8 pair
      // stand side by side again as a UTF-16 pair.
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

// Finds the HeapState from nothing but the context, through the user data given to
// duk_create_heap. Native functions called by a script have no other way to the host.
HeapState& state(duk_context* ctx) {
  duk_memory_functions f;
  duk_get_memory_functions(ctx, &f);
  return *static_cast<HeapState*>(f.udata);
}

// Compares by identity with the one object setupGlobals put in the stash. Another empty frozen
// object is not NOTHING, and a script that overwrites NothingEnum does not change what is
// recognised here.
bool isNothing(duk_context* ctx, duk_idx_t idx) {
  // A negative index counts from the top and would point elsewhere after the two pushes below.
  idx = duk_normalize_index(ctx, idx);
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, "nothing");
  bool same = duk_strict_equals(ctx, idx, -1) != 0;
  duk_pop_2(ctx);
  return same;
}

// The words complete messages of the form "must be a number, not ...". Arrays and functions are
// objects to Duktape, so they are told apart before the general case.
const char* typeOf(duk_context* ctx, duk_idx_t idx) {
  switch (duk_get_type(ctx, idx)) {
    case DUK_TYPE_UNDEFINED:
      return "undefined";
    case DUK_TYPE_NULL:
      return "null";
    case DUK_TYPE_BOOLEAN:
      return "a boolean";
    case DUK_TYPE_NUMBER:
      return "a number";
    case DUK_TYPE_STRING:
      return "a string";
    case DUK_TYPE_OBJECT:
      return duk_is_array(ctx, idx)      ? "an array"
             : duk_is_function(ctx, idx) ? "a function"
                                         : "an object";
    default:
      return "a value of another kind";
  }
}

// Converts the value at idx for property `def`; on a wrong type, pushes nothing and
// returns false with `error` set. NothingEnum.NOTHING gives the property's default.
bool convert(duk_context* ctx, duk_idx_t idx, const Bag& bag, int prop, PropValue& out,
             std::string& error) {
  const PropDef& def = bag.def->props[prop];
  if (isNothing(ctx, idx)) {
    // The defaults are taken from a scratch bag, so the live one stays as it is until the caller
    // stores the result.
    Bag fresh{bag.def, {}, {}};
    fresh.reset();
    out = fresh.values[prop];
    return true;
  }
  std::string where = std::string(bag.def->scriptName) + "." + def.name;
  switch (def.type) {
    case PropType::Text:
      if (duk_is_string(ctx, idx)) {
        duk_size_t n = 0;
        const char* s = duk_get_lstring(ctx, idx, &n);
        out = fromCesu8(s, n);
        return true;
      }
      error = where + " must be a string, not " + typeOf(ctx, idx);
      return false;
    case PropType::Integer:
      if (duk_is_number(ctx, idx)) {
        double d = duk_get_number(ctx, idx);
        // Finiteness is tested first, which shuts out NaN and the infinities. 3 passes, 1.5 fails
        // the floor test, -1 and 4294967296 fail the range, and whatever passes converts to an
        // integer exactly.
        if (std::isfinite(d) && d >= 0 && d <= 4294967295.0 && std::floor(d) == d) {
          out = static_cast<std::int64_t>(d);
          return true;
        }
        error = where + " must be a whole number from 0 to 4294967295";
        return false;
      }
      error = where + " must be a number, not " + typeOf(ctx, idx);
      return false;
    case PropType::Boolean:
      // No truthiness here: 0, 1 and "true" are refused, not converted.
      if (duk_is_boolean(ctx, idx)) {
        out = duk_get_boolean(ctx, idx) != 0;
        return true;
      }
      error = where + " must be true or false, not " + typeOf(ctx, idx);
      return false;
  }
  // Each case above returns, so only a type without a case would come here, and then `error` is
  // left empty.
  return false;
}

// Pushes exactly one value. Numbers in a script are doubles, so an integer is converted; those let
// in by convert() are far below the point where a double loses whole numbers.
void pushValue(duk_context* ctx, const PropValue& v) {
  if (auto* t = std::get_if<std::u16string>(&v)) {
    std::string c = toCesu8(*t);
    duk_push_lstring(ctx, c.data(), c.size());
  } else if (auto* n = std::get_if<std::int64_t>(&v)) {
    duk_push_number(ctx, static_cast<double>(*n));
  } else {
    duk_push_boolean(ctx, std::get<bool>(v));
  }
}

// The proxies share bagGet and bagSet; the magic number pushProxy stored on the running function
// says which set is meant. It is a BagKind value, so this may only be called from such a handler.
Bag& bagOf(duk_context* ctx) {
  duk_push_current_function(ctx);
  int magic = duk_get_magic(ctx, -1);
  duk_pop(ctx);
  return state(ctx).host->preferences(static_cast<BagKind>(magic));
}

// Throws a script error; every C++ object of the caller must be gone or be
// destroyed by the unwinding (the engine is built with C++ exceptions).
[[noreturn]] void throwError(duk_context* ctx, duk_errcode_t code, const std::string& message) {
  // The message goes in as an argument, not as the format, because it can hold a script's own key
  // with a percent sign in it.
  duk_push_error_object(ctx, code, "%s", message.c_str());
  (void)duk_throw(ctx);
  // Never reached, since duk_throw does not return; it is there for [[noreturn]].
  std::abort();
}

// Copies the key with its length, so a zero byte inside is kept; a value that is not a string
// gives an empty key. Callers sort out symbols first, because Duktape's C interface treats a
// symbol as a string too.
std::string keyText(duk_context* ctx, duk_idx_t idx) {
  duk_size_t n = 0;
  const char* s = duk_get_lstring(ctx, idx, &n);
  return s ? std::string(s, n) : std::string();
}

// ---- formatting properties of the text and grep preferences ----
// A property a script has not set reads NothingEnum.NOTHING; setting it to that unsets it.
const formatting::PropertyDef* formattingProperty(const Bag& bag, const std::string& key) {
  if (!bag.takesFormatting()) return nullptr;
  const formatting::PropertyDef* d = formatting::findProperty(key);
  return d && key == d->name ? d : nullptr;
}

void pushFormatting(duk_context* ctx, const std::optional<formatting::Value>& v) {
  if (!v) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, "nothing");
    // Takes the stash out from under the value, so that this branch, like the others, leaves one
    // value on the stack.
    duk_remove(ctx, -2);
  } else if (auto* t = std::get_if<std::u16string>(&*v)) {
    std::string c = toCesu8(*t);
    duk_push_lstring(ctx, c.data(), c.size());
  } else if (auto* n = std::get_if<double>(&*v)) {
    duk_push_number(ctx, *n);
  } else {
    duk_push_boolean(ctx, std::get<bool>(*v));
  }
}

// An empty `out` has two meanings: with true it says the property is to be unset, with false that
// the value was refused and `error` says why. Callers must go by the return value.
bool convertFormatting(duk_context* ctx, duk_idx_t idx, const Bag& bag,
                       const formatting::PropertyDef& d, std::optional<formatting::Value>& out,
                       std::string& error) {
  if (isNothing(ctx, idx)) {
    out.reset();
    return true;
  }
  formatting::Value given;
  if (duk_is_string(ctx, idx)) {
    duk_size_t n = 0;
    const char* s = duk_get_lstring(ctx, idx, &n);
    given = fromCesu8(s, n);
  } else if (duk_is_number(ctx, idx)) {
    given = duk_get_number(ctx, idx);
  } else if (duk_is_boolean(ctx, idx)) {
    given = duk_get_boolean(ctx, idx) != 0;
  } else {
    error = formatting::typeError(d, bag.def->scriptName) + ", not " + typeOf(ctx, idx);
    return false;
  }
  // The type of the value is all that is settled above; whether it suits this property is left to
  // formatting::accept.
  out = formatting::accept(d, given, bag.def->scriptName, error);
  return out.has_value();
}

// get(target, key, receiver)
duk_ret_t bagGet(duk_context* ctx) {
  // Returning 0 gives the script undefined, so reading a symbol is no error, while an unknown name
  // throws below.
  if (duk_is_symbol(ctx, 1)) return 0;
  Bag& bag = bagOf(ctx);
  std::string key = keyText(ctx, 1);
  // Builds a new plain object each time, a snapshot: changing it does nothing to the set until it
  // is assigned back to `properties`. Formatting that is not set is left out of it.
  if (key == "properties") {
    duk_push_object(ctx);
    for (std::size_t i = 0; i < bag.def->props.size(); ++i) {
      pushValue(ctx, bag.values[i]);
      duk_put_prop_string(ctx, -2, bag.def->props[i].name);
    }
    for (int i = 0; i < formatting::kPropertyCount; ++i) {
      if (!bag.formatting.values[i]) continue;
      pushFormatting(ctx, bag.formatting.values[i]);
      duk_put_prop_string(ctx, -2, formatting::properties()[i].name);
    }
    return 1;
  }
  // Formatting names are looked up before the set's own, here and in bagSet, so a name found in
  // both would mean the same property for reading and writing.
  if (const auto* d = formattingProperty(bag, key)) {
    pushFormatting(ctx, bag.formatting[d->property]);
    return 1;
  }
  for (std::size_t i = 0; i < bag.def->props.size(); ++i) {
    if (key == bag.def->props[i].name) {
      pushValue(ctx, bag.values[i]);
      return 1;
    }
  }
  throwError(ctx, DUK_ERR_REFERENCE_ERROR,
             std::string(bag.def->scriptName) + " has no property '" + key + "' on this host");
}

// The position in the definition's list is also the position in bag.values. Returns -1 for an
// unknown name; case counts.
int propIndex(const Bag& bag, const std::string& key) {
  for (std::size_t i = 0; i < bag.def->props.size(); ++i)
    if (key == bag.def->props[i].name) return static_cast<int>(i);
  return -1;
}

// set(target, key, value, receiver)
duk_ret_t bagSet(duk_context* ctx) {
  if (duk_is_symbol(ctx, 1))
    throwError(ctx, DUK_ERR_TYPE_ERROR, "symbol properties cannot be set on the host's objects");
  Bag& bag = bagOf(ctx);
  std::string key = keyText(ctx, 1);
  std::string error;
  if (key == "properties") {
    // Assigning NOTHING to `properties` clears a preference set in one go; option sets refuse it.
    if (isNothing(ctx, 2)) {
      if (bag.def->isPreference)
        bag.reset();
      else
        throwError(ctx, DUK_ERR_TYPE_ERROR, std::string(bag.def->scriptName) + " cannot be reset");
      duk_push_true(ctx);
      return 1;
    }
    // Arrays and functions count as objects in Duktape, so they need to be turned away by name.
    if (!duk_is_object(ctx, 2) || duk_is_array(ctx, 2) || duk_is_function(ctx, 2))
      throwError(ctx, DUK_ERR_TYPE_ERROR,
                 std::string(bag.def->scriptName) + ".properties must be an object, not " +
                     typeOf(ctx, 2));
    // Every key is checked before any is set, so a bad one leaves the set as it was.
    std::vector<std::pair<int, PropValue>> staged;
    std::vector<std::pair<formatting::Property, std::optional<formatting::Value>>> stagedFormatting;
    duk_enum(ctx, 2, DUK_ENUM_OWN_PROPERTIES_ONLY);
    // duk_next puts the key at -2 and the value at -1 above the enumerator. Both must be popped
    // before the next round, also on the `continue` path, or -1 would no longer be the enumerator.
    while (duk_next(ctx, -1, 1)) {
      std::string k = keyText(ctx, -2);
      if (const auto* d = formattingProperty(bag, k)) {
        std::optional<formatting::Value> v;
        if (!convertFormatting(ctx, -1, bag, *d, v, error))
          throwError(ctx, DUK_ERR_TYPE_ERROR, error);
        stagedFormatting.emplace_back(d->property, std::move(v));
        duk_pop_2(ctx);
        continue;
      }
      int i = propIndex(bag, k);
      if (i < 0)
        throwError(ctx, DUK_ERR_REFERENCE_ERROR,
                   std::string(bag.def->scriptName) + " has no property '" + k + "' on this host");
      PropValue v;
      if (!convert(ctx, -1, bag, i, v, error)) throwError(ctx, DUK_ERR_TYPE_ERROR, error);
      staged.emplace_back(i, std::move(v));
      duk_pop_2(ctx);
    }
    duk_pop(ctx);
    // Properties the object did not name keep their values; this merges into the set and does not
    // replace it.
    for (auto& [i, v] : staged) bag.values[i] = std::move(v);
    for (auto& [p, v] : stagedFormatting) bag.formatting[p] = std::move(v);
    duk_push_true(ctx);
    return 1;
  }
  if (const auto* d = formattingProperty(bag, key)) {
    std::optional<formatting::Value> v;
    if (!convertFormatting(ctx, 2, bag, *d, v, error)) throwError(ctx, DUK_ERR_TYPE_ERROR, error);
    bag.formatting[d->property] = std::move(v);
    duk_push_true(ctx);
    return 1;
  }
  int i = propIndex(bag, key);
  if (i < 0)
    throwError(ctx, DUK_ERR_REFERENCE_ERROR,
               std::string(bag.def->scriptName) + " has no property '" + key + "' on this host");
  PropValue v;
  if (!convert(ctx, 2, bag, i, v, error)) throwError(ctx, DUK_ERR_TYPE_ERROR, error);
  bag.values[i] = std::move(v);
  duk_push_true(ctx);
  return 1;
}

// The index found here is cast to BagKind by appSet and used by appGet to pick a proxy, so
// bagDefs() must be in the order of BagKind.
int bagIndex(const std::string& key) {
  for (int i = 0; i < kBagCount; ++i)
    if (key == bagDefs()[i].scriptName) return i;
  return -1;
}

duk_ret_t appGet(duk_context* ctx) {
  if (duk_is_symbol(ctx, 1)) return 0;
  std::string key = keyText(ctx, 1);
  int i = bagIndex(key);
  if (i < 0)
    throwError(ctx, DUK_ERR_REFERENCE_ERROR, "app has no property '" + key + "' on this host");
  // Hands out the proxy made at setup, not a new one, so two reads of the same property compare
  // equal. Duktape returns the top value and drops the stash and the array beneath it.
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, "bags");
  duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
  return 1;
}

// The one assignment accepted is NOTHING to a preference set, which resets it. A symbol is
// replaced by a text that matches no set, so it ends in the same error as an unknown name.
duk_ret_t appSet(duk_context* ctx) {
  std::string key = duk_is_symbol(ctx, 1) ? std::string("(symbol)") : keyText(ctx, 1);
  int i = bagIndex(key);
  if (i < 0)
    throwError(ctx, DUK_ERR_REFERENCE_ERROR, "app has no property '" + key + "' on this host");
  Bag& bag = state(ctx).host->preferences(static_cast<BagKind>(i));
  if (!bag.def->isPreference || !isNothing(ctx, 2))
    throwError(ctx, DUK_ERR_TYPE_ERROR,
               "app." + key + " cannot be replaced; set its properties instead");
  bag.reset();
  duk_push_true(ctx);
  return 1;
}

// Leaves a proxy over an empty target on the stack. Reads and writes go to the two handlers; with
// no other handlers, `in` and enumeration see just the empty target.
void pushProxy(duk_context* ctx, duk_c_function get, duk_c_function set, int magic) {
  duk_push_object(ctx);  // target
  duk_push_object(ctx);  // handler
  // The fixed argument counts make Duktape pad or trim the arguments, so the handlers can rely on
  // indexes 0 to 2, and 0 to 3 for set.
  duk_push_c_function(ctx, get, 3);
  duk_set_magic(ctx, -1, magic);
  duk_put_prop_string(ctx, -2, "get");
  duk_push_c_function(ctx, set, 4);
  duk_set_magic(ctx, -1, magic);
  duk_put_prop_string(ctx, -2, "set");
  duk_push_proxy(ctx, 0);
}

// Runs as a protected call from create(), so running out of memory here comes back as an error and
// does not reach dukFatal.
duk_ret_t setupGlobals(duk_context* ctx, void*) {
  duk_push_global_object(ctx);
  // Nothing in the global object may reach outside the host.
  duk_del_prop_string(ctx, -1, "Duktape");
  duk_del_prop_string(ctx, -1, "Buffer");
  duk_push_global_stash(ctx);
  // The single NOTHING object. One reference goes to the stash, where scripts cannot reach it, and
  // the other into NothingEnum; isNothing depends on both being the same object.
  duk_push_object(ctx);
  duk_freeze(ctx, -1);
  duk_dup(ctx, -1);
  duk_put_prop_string(ctx, -3, "nothing");
  // NothingEnum.NOTHING
  duk_push_object(ctx);
  // Puts the enum object below the value, as duk_put_prop_string takes the value from the top.
  duk_swap_top(ctx, -2);
  duk_put_prop_string(ctx, -2, "NOTHING");
  duk_freeze(ctx, -1);
  duk_put_prop_string(ctx, -3, "NothingEnum");
  // The values of the formatting properties that are a choice: Capitalization.ALL_CAPS
  // is "allCaps", and a script may write either.
  for (auto [object, values] :
       {std::pair<const char*, std::vector<std::pair<const char*, const char*>>>{
            "Capitalization", {{"NORMAL", "normal"}, {"ALL_CAPS", "allCaps"}}},
        {"Position",
         {{"NORMAL", "normal"}, {"SUPERSCRIPT", "superscript"}, {"SUBSCRIPT", "subscript"}}}}) {
    duk_push_object(ctx);
    for (auto [name, value] : values) {
      duk_push_string(ctx, value);
      duk_put_prop_string(ctx, -2, name);
    }
    duk_freeze(ctx, -1);
    duk_put_prop_string(ctx, -3, object);
  }
  // The proxies by BagKind, stored in the stash under "bags" for appGet.
  duk_push_array(ctx);
  for (int i = 0; i < kBagCount; ++i) {
    pushProxy(ctx, bagGet, bagSet, i);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
  }
  duk_put_prop_string(ctx, -2, "bags");
  duk_pop(ctx);  // stash
  pushProxy(ctx, appGet, appSet, 0);
  duk_put_prop_string(ctx, -2, "app");
  duk_pop(ctx);
  return 0;
}

// "at ... (script:3)" in the error's stack: the line of the script where it happened.
long scriptLineFromStack(duk_context* ctx) {
  duk_get_prop_string(ctx, -1, "stack");
  std::string stack = duk_is_string(ctx, -1) ? duk_get_string(ctx, -1) : "";
  duk_pop(ctx);
  std::size_t at = stack.find("(script:");
  if (at == std::string::npos) return 0;
  // The 8 is the length of "(script:", so "(script:3)" is read from the 3 and stops at the
  // bracket.
  return std::strtol(stack.c_str() + at + 8, nullptr, 10);
}

// [ error ] -> [ error text ]. Runs as a protected call: the thrown value's toString
// and its stack are the script's own code, which may throw or not end.
duk_ret_t formatError(duk_context* ctx, void*) {
  duk_dup_top(ctx);
  std::string msg = duk_safe_to_string(ctx, -1);  // converts in place, hence the copy
  duk_pop(ctx);
  // Duktape's syntax errors already end in "(line N)"; the test avoids giving the line twice.
  if (duk_is_error(ctx, -1) && msg.find("(line ") == std::string::npos) {
    // The script's own frame in the stack: errors raised by the host's objects carry
    // the line of native code in lineNumber, not the script's.
    long line = scriptLineFromStack(ctx);
    if (line > 0) msg += " (line " + std::to_string(line) + ")";
  }
  duk_push_lstring(ctx, msg.data(), msg.size());
  return 1;
}

// Replaces the error on the stack with one result, the text or a second error, which the caller
// must pop. If formatError itself fails, a fixed sentence is used and the thrown value is not
// touched again.
std::string errorText(duk_context* ctx) {
  std::string msg;
  if (duk_safe_call(ctx, formatError, nullptr, 1, 1) == DUK_EXEC_SUCCESS) {
    msg = duk_get_string(ctx, -1);
  } else {
    msg = "the script failed, and so did making its error's text";
  }
  return msg;
}

}  // namespace

}  // namespace host::embedded

// Duktape asks this from time to time while it runs script code, and a nonzero answer raises an
// error in the script. The deadline stays in the past, so a script that catches the error is
// stopped again at the next check.
extern "C" int swapwright_duk_exec_timeout(void* udata) {
  auto* st = static_cast<host::embedded::HeapState*>(udata);
  if (!st->running) return 0;
  if (std::chrono::steady_clock::now() < st->deadline) return 0;
  st->timedOut = true;
  return 1;
}

namespace host::embedded {

namespace {

// The last resort for a script stuck inside one built-in that no time check reaches:
// well past the limit the program ends with a message, before anything was written
// back, and `abandon` gives the state folder back as it was before the run. The stuck
// thread cannot pass disarm() meanwhile, so `abandon` has the host to itself.
class Watchdog {
 public:
  // The thread starts unarmed and sleeps until arm(). One watchdog serves run after run.
  Watchdog() : thread_([this] { loop(); }) {}
  ~Watchdog() {
    {
      std::lock_guard l(m_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void arm(std::chrono::steady_clock::time_point end, double limit, std::function<void()> abandon) {
    {
      std::lock_guard l(m_);
      end_ = end;
      limit_ = limit;
      abandon_ = std::move(abandon);
      armed_ = true;
    }
    cv_.notify_all();
  }
  // Blocks while loop() is ending the program, since that holds the mutex. There is no notify: the
  // thread may sleep on to the old end, sees that run_ has moved on and goes back to waiting.
  void disarm() {
    std::lock_guard l(m_);
    armed_ = false;
    ++run_;
  }

 private:
  void loop() {
    std::unique_lock l(m_);
    while (!quit_) {
      if (!armed_) {
        cv_.wait(l);
        continue;
      }
      std::uint64_t run = run_;
      // True means the wait is out of date: quitting, disarmed, or a later run has begun, and the
      // loop then reads end_ afresh. False means the same run is still armed at its end time.
      if (cv_.wait_until(l, end_, [&] { return quit_ || run_ != run || !armed_; })) continue;
      std::fprintf(stderr,
                   "%s: a script ran past its time limit of %g seconds (scriptTimeLimitSeconds "
                   "in settings.json) inside a built-in that cannot be stopped; the program "
                   "ends here, and nothing of this run was written back\n",
                   platform::currentProcessName().c_str(), limit_);
      std::fflush(stderr);
      if (abandon_) abandon_();
      // Skips destructors and exit handlers: the stuck thread is still using the host, and a
      // normal exit could run code that writes state back.
      std::_Exit(3);
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool quit_ = false, armed_ = false;
  std::uint64_t run_ = 0;
  std::chrono::steady_clock::time_point end_;
  double limit_ = 0;
  std::function<void()> abandon_;
  std::thread thread_;  // last: it starts on the members above
};

}  // namespace

// Owns the heap and its accounting. `ctx` is null after a runaway script until the next run()
// builds a new heap; the preferences live in the Host and are not lost with it.
struct ScriptEngine::Impl {
  HeapState st;
  duk_context* ctx = nullptr;
  std::unique_ptr<Watchdog> watchdog;

  explicit Impl(Host& host) {
    st.host = &host;
    st.limit = host.limits().memoryLimitBytes;
    create();
  }
  ~Impl() { destroy(); }
  void create() {
    st.used = 0;
    ctx = duk_create_heap(dukAlloc, dukRealloc, dukFree, &st, dukFatal);
    if (!ctx) throw std::runtime_error("the script engine cannot start: out of memory");
    // The call leaves one result in either case, undefined or the error, which is popped below on
    // success.
    if (duk_safe_call(ctx, setupGlobals, nullptr, 0, 1) != DUK_EXEC_SUCCESS) {
      std::string e = duk_safe_to_string(ctx, -1);
      // When the constructor is what called create(), ~Impl will not run after the throw, so the
      // heap has to be freed here.
      destroy();
      throw std::runtime_error("the script engine cannot start: " + e);
    }
    duk_pop(ctx);
  }
  void destroy() {
    if (ctx) duk_destroy_heap(ctx);
    ctx = nullptr;
  }
};

ScriptEngine::ScriptEngine(Host& host) : impl_(std::make_unique<Impl>(host)) {}
ScriptEngine::~ScriptEngine() = default;

// Compiles and runs one script under two time limits: the engine's own check at the deadline, and
// the watchdog later. Global variables of a script last until the heap is replaced. Failure of any
// kind leaves as a std::runtime_error.
void ScriptEngine::run(std::u16string_view source) {
  Impl& m = *impl_;
  if (!m.ctx) m.create();
  duk_context* ctx = m.ctx;
  HeapState& st = m.st;
  const ScriptLimits& limits = st.host->limits();
  double limit = limits.timeLimitSeconds;
  auto seconds = [](double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(s));
  };
  st.deadline = std::chrono::steady_clock::now() + seconds(limit);
  if (!m.watchdog) m.watchdog = std::make_unique<Watchdog>();
  Host* host = st.host;
  // The grace is at least as long as the limit itself: with a limit of 5 seconds and a grace of 2,
  // the engine should stop the script at 5 and the watchdog acts at 10.
  m.watchdog->arm(st.deadline + seconds(std::max(limits.stopGraceSeconds, limit)), limit, [host] {
    if (host->persistent()) host->abandon();
  });
  // A destructor, so that the watchdog is disarmed on every way out, exceptions included.
  struct Disarm {
    Watchdog& w;
    ~Disarm() { w.disarm(); }
  } disarm{*m.watchdog};
  st.timedOut = false;
  st.outOfMemory = false;
  st.running = true;
  std::string code = toCesu8(source);
  // The file name that shows up in stack traces; scriptLineFromStack searches for it.
  duk_push_string(ctx, "script");
  bool ok = duk_pcompile_lstring_filename(ctx, 0, code.data(), code.size()) == 0;
  if (ok) ok = duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS;
  if (ok) {
    st.running = false;
    duk_pop(ctx);
    return;
  }
  // The time limit stays on while the error's text is made: that is script code too.
  std::string message = errorText(ctx);
  st.running = false;
  duk_pop(ctx);
  // Read after errorText, because making the text runs script code that can hit either limit
  // itself.
  bool broken = st.timedOut || st.outOfMemory;
  if (broken) {
    // Start the next script on a fresh heap: this one may be full of the runaway's garbage.
    m.destroy();
  }
  if (st.timedOut) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", limit);
    throw std::runtime_error("the script did not finish within the time limit of " +
                             std::string(buf) +
                             " seconds (scriptTimeLimitSeconds in settings.json) and was stopped");
  }
  // The flag alone proves little: Duktape collects garbage and tries again after a refused
  // request, so the script may have failed later for another reason. The engine's own message has
  // to speak of allocation as well.
  if (st.outOfMemory && message.find("alloc") != std::string::npos)
    throw std::runtime_error("the script needs more memory than the host allows: " + message);
  throw std::runtime_error(message);
}

}  // namespace host::embedded
