/*
 * Wraps reference-counted Tcl values. Each constructor makes sure Tcl is initialised, creates a
 * Tcl_Obj and takes one reference on it; copying, ref() and the destructor keep that count
 * balanced. Conversions run through Tcl's own parsers with a null interpreter, and any failure
 * becomes a TclError that quotes the offending text. Lists are built by appending elements to a
 * fresh list object. The option helpers merge a default option list with a caller's list and
 * flatten the result into "-name value" command words.
 */
#include "tk/Obj.hpp"

#include <tcl.h>

#include <climits>

#include "tk/Interp.hpp"

namespace quarvel::tk {

// The function-local static runs Tcl_FindExecutable once per process, and C++ makes that first
// initialisation thread-safe; later calls only read the flag.
void ensure_tcl() {
  // Tcl objects need Tcl's subsystems, even before any interpreter exists.
  static const bool initialised = (Tcl_FindExecutable(nullptr), true);
  (void)initialised;
}

namespace {
int length_of(std::string_view text) {
  // Tcl takes lengths as int, so any size above INT_MAX is refused before the cast.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) throw TclError("text too long for Tcl", "");
  return static_cast<int>(text.size());
}

// The message is built from the value's string form; a null object shows as empty quotes.
[[noreturn]] void conversion_error(const char* expected, Tcl_Obj* obj) {
  throw TclError(std::string("expected ") + expected + " but got \"" +
                     (obj ? Tcl_GetString(obj) : "") + "\"",
                 "");
}
}  // namespace

// A null pointer becomes the empty string, so the result is an empty word, not the null Obj.
Obj::Obj(const char* text) : Obj(std::string_view(text ? text : "")) {}

Obj::Obj(std::string_view text) {
  ensure_tcl();
  obj_ = Tcl_NewStringObj(text.data(), length_of(text));
  // The new object starts with a reference count of zero; this increment gives the Obj the one
  // reference that the destructor releases.
  Tcl_IncrRefCount(obj_);
}

Obj::Obj(bool value) {
  ensure_tcl();
  obj_ = Tcl_NewBooleanObj(value ? 1 : 0);
  Tcl_IncrRefCount(obj_);
}

// A copy shares the same Tcl_Obj and adds a reference; copying a null Obj stays null.
Obj::Obj(const Obj& other) noexcept : obj_(other.obj_) {
  if (obj_) Tcl_IncrRefCount(obj_);
}

Obj::~Obj() {
  if (obj_) Tcl_DecrRefCount(obj_);
}

// Works both for zero-count objects fresh from Tcl_New* and for elements borrowed from a list:
// either way the result holds its own reference.
Obj Obj::ref(Tcl_Obj* obj) noexcept {
  Obj result;
  result.obj_ = obj;
  if (obj) Tcl_IncrRefCount(obj);
  return result;
}

Obj Obj::from_int(std::int64_t value) {
  ensure_tcl();
  return ref(Tcl_NewWideIntObj(value)); }
Obj Obj::from_double(double value) {
  ensure_tcl();
  return ref(Tcl_NewDoubleObj(value)); }

Obj Obj::from_doubles(std::span<const double> values) {
  if (values.size() > static_cast<std::size_t>(INT_MAX)) throw TclError("list too long for Tcl", "");
  ensure_tcl();
  // The result holds the only reference, so the list is unshared and may be appended to in place;
  // the list takes the reference of each appended element.
  Obj result = ref(Tcl_NewListObj(0, nullptr));
  for (double v : values)
    Tcl_ListObjAppendElement(nullptr, result.obj_, Tcl_NewDoubleObj(v));
  return result;
}

Obj Obj::list_of(std::span<const Obj> items) {
  ensure_tcl();
  Obj result = ref(Tcl_NewListObj(0, nullptr));
  for (const Obj& item : items)
    Tcl_ListObjAppendElement(nullptr, result.obj_, item.obj_ ? item.obj_ : Tcl_NewObj());
  return result;
}

std::string Obj::str() const {
  if (!obj_) return {};
  int len = 0;
  const char* s = Tcl_GetStringFromObj(obj_, &len);
  // Copies exactly the len bytes that Tcl reports for its string form.
  return std::string(s, static_cast<std::size_t>(len));
}

std::int64_t Obj::as_int() const {
  Tcl_WideInt v = 0;
  // A null Obj fails the same way as unparsable text. With no interpreter passed, Tcl leaves no
  // error message anywhere, so the text is rebuilt here.
  if (!obj_ || Tcl_GetWideIntFromObj(nullptr, obj_, &v) != TCL_OK) conversion_error("integer", obj_);
  return static_cast<std::int64_t>(v);
}

double Obj::as_double() const {
  double v = 0;
  if (!obj_ || Tcl_GetDoubleFromObj(nullptr, obj_, &v) != TCL_OK) conversion_error("number", obj_);
  return v;
}

bool Obj::as_bool() const {
  int v = 0;
  // Tcl's boolean parser accepts numbers and its boolean words, so "yes" gives true and "0" gives
  // false.
  if (!obj_ || Tcl_GetBooleanFromObj(nullptr, obj_, &v) != TCL_OK) conversion_error("boolean", obj_);
  return v != 0;
}

std::vector<Obj> Obj::as_list() const {
  // A null Obj reads as the empty list.
  if (!obj_) return {};
  int n = 0;
  Tcl_Obj** elems = nullptr;
  // Text that is not a well-formed list, such as one with an unmatched brace, throws.
  if (Tcl_ListObjGetElements(nullptr, obj_, &n, &elems) != TCL_OK) conversion_error("list", obj_);
  std::vector<Obj> result;
  result.reserve(static_cast<std::size_t>(n));
  // The element array is borrowed from the list; ref() gives each result its own reference.
  for (int i = 0; i < n; ++i) result.push_back(ref(elems[i]));
  return result;
}

std::vector<double> Obj::as_doubles() const {
  std::vector<double> result;
  // The first non-numeric element throws, and no partial vector is returned.
  for (const Obj& item : as_list()) result.push_back(item.as_double());
  return result;
}

std::vector<std::string> Obj::as_strings() const {
  std::vector<std::string> result;
  for (const Obj& item : as_list()) result.push_back(item.str());
  return result;
}

// "fill" gives "-fill", "-fill" stays as it is, and an empty name gives "-".
std::string option_word(std::string_view name) {
  if (!name.empty() && name.front() == '-') return std::string(name);
  return "-" + std::string(name);
}

namespace {
std::string_view bare(std::string_view name) {
  // Strips one leading dash, so "-bd" and "bd" compare equal in merge.
  return (!name.empty() && name.front() == '-') ? name.substr(1) : name;
}
}  // namespace

// Starts from a copy of the defaults and lays each override over it. For example, defaults {relief
// ridge, bd 2} with overrides {-bd 4, text hi} give {relief ridge, bd 4, text hi}. A replaced
// default keeps its own spelling of the name.
Options merge(const Options& defaults, const Options& overrides) {
  Options result = defaults;
  for (const Option& over : overrides) {
    if (over.value.is_null()) continue;  // not given: the default stands
    bool replaced = false;
    for (Option& mine : result) {
      if (bare(mine.name) == bare(over.name)) {
        mine.value = over.value;
        replaced = true;
      }
    }
    // This appended entry is itself searched by later overrides, so a repeated name ends with its
    // last value.
    if (!replaced) result.push_back(over);
  }
  return result;
}

// Each option becomes two words, the dashed name and then the value; a null value drops both
// words.
void append_options(std::vector<Obj>& words, const Options& options) {
  for (const Option& option : options) {
    if (option.value.is_null()) continue;
    words.emplace_back(option_word(option.name));
    words.push_back(option.value);
  }
}

}  // namespace quarvel::tk
