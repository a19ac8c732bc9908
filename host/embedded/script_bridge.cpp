#include "host/embedded/script_bridge.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/embedded/domain/host.h"
#include "host/embedded/script_heap.h"

namespace host::embedded {
namespace {

bool isNothing(duk_context* ctx, duk_idx_t idx) {
  idx = duk_normalize_index(ctx, idx);
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, "nothing");
  bool same = duk_strict_equals(ctx, idx, -1) != 0;
  duk_pop_2(ctx);
  return same;
}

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
      if (duk_is_boolean(ctx, idx)) {
        out = duk_get_boolean(ctx, idx) != 0;
        return true;
      }
      error = where + " must be true or false, not " + typeOf(ctx, idx);
      return false;
  }
  return false;
}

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

Bag& bagOf(duk_context* ctx) {
  duk_push_current_function(ctx);
  int magic = duk_get_magic(ctx, -1);
  duk_pop(ctx);
  return heapState(ctx).host->preferences(static_cast<BagKind>(magic));
}

// Throws a script error; every C++ object of the caller must be gone or be
// destroyed by the unwinding (the engine is built with C++ exceptions).
[[noreturn]] void throwError(duk_context* ctx, duk_errcode_t code, const std::string& message) {
  duk_push_error_object(ctx, code, "%s", message.c_str());
  (void)duk_throw(ctx);
  std::abort();
}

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
  out = formatting::accept(d, given, bag.def->scriptName, error);
  return out.has_value();
}

// get(target, key, receiver)
duk_ret_t bagGet(duk_context* ctx) {
  if (duk_is_symbol(ctx, 1)) return 0;
  Bag& bag = bagOf(ctx);
  std::string key = keyText(ctx, 1);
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
    if (isNothing(ctx, 2)) {
      if (bag.def->isPreference)
        bag.reset();
      else
        throwError(ctx, DUK_ERR_TYPE_ERROR, std::string(bag.def->scriptName) + " cannot be reset");
      duk_push_true(ctx);
      return 1;
    }
    if (!duk_is_object(ctx, 2) || duk_is_array(ctx, 2) || duk_is_function(ctx, 2))
      throwError(ctx, DUK_ERR_TYPE_ERROR,
                 std::string(bag.def->scriptName) + ".properties must be an object, not " +
                     typeOf(ctx, 2));
    // Every key is checked before any is set, so a bad one leaves the set as it was.
    std::vector<std::pair<int, PropValue>> staged;
    std::vector<std::pair<formatting::Property, std::optional<formatting::Value>>> stagedFormatting;
    duk_enum(ctx, 2, DUK_ENUM_OWN_PROPERTIES_ONLY);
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
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, "bags");
  duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
  return 1;
}

duk_ret_t appSet(duk_context* ctx) {
  std::string key = duk_is_symbol(ctx, 1) ? std::string("(symbol)") : keyText(ctx, 1);
  int i = bagIndex(key);
  if (i < 0)
    throwError(ctx, DUK_ERR_REFERENCE_ERROR, "app has no property '" + key + "' on this host");
  Bag& bag = heapState(ctx).host->preferences(static_cast<BagKind>(i));
  if (!bag.def->isPreference || !isNothing(ctx, 2))
    throwError(ctx, DUK_ERR_TYPE_ERROR,
               "app." + key + " cannot be replaced; set its properties instead");
  bag.reset();
  duk_push_true(ctx);
  return 1;
}

void pushProxy(duk_context* ctx, duk_c_function get, duk_c_function set, int magic) {
  duk_push_object(ctx);  // target
  duk_push_object(ctx);  // handler
  duk_push_c_function(ctx, get, 3);
  duk_set_magic(ctx, -1, magic);
  duk_put_prop_string(ctx, -2, "get");
  duk_push_c_function(ctx, set, 4);
  duk_set_magic(ctx, -1, magic);
  duk_put_prop_string(ctx, -2, "set");
  duk_push_proxy(ctx, 0);
}

}  // namespace

duk_ret_t setupGlobals(duk_context* ctx, void*) {
  duk_push_global_object(ctx);
  // Nothing in the global object may reach outside the host.
  duk_del_prop_string(ctx, -1, "Duktape");
  duk_del_prop_string(ctx, -1, "Buffer");
  duk_push_global_stash(ctx);
  duk_push_object(ctx);
  duk_freeze(ctx, -1);
  duk_dup(ctx, -1);
  duk_put_prop_string(ctx, -3, "nothing");
  // NothingEnum.NOTHING
  duk_push_object(ctx);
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

}  // namespace host::embedded
