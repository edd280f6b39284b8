#pragma once
// Tcl values as C++ values. An Obj holds one reference to an immutable Tcl_Obj; it is built
// implicitly from text, numbers, ranges (as Tcl lists) and from anything with a `tcl_word()`
// (windows, variables, vectors...), so commands are written as plain argument lists:
//     interp.call("pack", frame, "-fill", "both", "-expand", 1);
// Text always stays one word: it is never parsed as a script.
#include <concepts>
#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct Tcl_Obj;

namespace quarvel::tk {

class Obj;

template <class T>
concept TclWordLike = requires(const T& t) {
  { t.tcl_word() } -> std::convertible_to<Obj>;
};

template <class T>
concept TextLike = std::convertible_to<const T&, std::string_view>;

template <class R>
concept DoubleArray = std::ranges::contiguous_range<R> &&
                      std::same_as<std::ranges::range_value_t<R>, double>;

template <class R>
concept ListLike = std::ranges::input_range<R> && !TextLike<R> && !TclWordLike<R> &&
                   !DoubleArray<R> &&
                   std::constructible_from<Obj, std::ranges::range_reference_t<const R>>;

class Obj {
 public:
  Obj() noexcept = default;  // the null value: "absent" (skipped in options, refused as a word)
  Obj(const char* text);
  Obj(std::string_view text);
  Obj(const std::string& text) : Obj(std::string_view(text)) {}
  Obj(bool value);
  template <class T>
    requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>)
  Obj(T value) : Obj(from_int(static_cast<std::int64_t>(value))) {}
  template <std::floating_point T>
  Obj(T value) : Obj(from_double(static_cast<double>(value))) {}
  template <TclWordLike T>
  Obj(const T& thing) : Obj(thing.tcl_word()) {}
  template <class T>
  Obj(const std::optional<T>& maybe) : Obj(maybe ? Obj(*maybe) : Obj()) {}
  template <ListLike R>
  Obj(const R& range) {
    std::vector<Obj> items;
    for (auto&& item : range) items.emplace_back(item);
    *this = list_of(items);
  }
  template <DoubleArray R>
  Obj(const R& values) : Obj(from_doubles(std::span<const double>(values))) {}

  Obj(const Obj& other) noexcept;
  Obj(Obj&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
  Obj& operator=(Obj other) noexcept {
    std::swap(obj_, other.obj_);
    return *this;
  }
  ~Obj();

  // Takes a new reference to `obj` (which may have a zero reference count).
  static Obj ref(Tcl_Obj* obj) noexcept;
  static Obj list_of(std::span<const Obj> items);

  Tcl_Obj* get() const noexcept { return obj_; }
  bool is_null() const noexcept { return obj_ == nullptr; }

  // Conversions; a value that does not convert raises TclError. The null value converts to "".
  std::string str() const;
  std::int64_t as_int() const;
  double as_double() const;
  bool as_bool() const;
  std::vector<Obj> as_list() const;
  std::vector<double> as_doubles() const;
  std::vector<std::string> as_strings() const;

 private:
  static Obj from_int(std::int64_t value);
  static Obj from_double(double value);
  static Obj from_doubles(std::span<const double> values);
  Tcl_Obj* obj_ = nullptr;
};

// A Tcl list of the given values, e.g. a font: tk::list("Helvetica", 12).
template <class... A>
Obj list(const A&... items) {
  const Obj words[] = {Obj(items)...};
  return Obj::list_of(words);
}
inline Obj list() { return Obj::list_of({}); }

// One widget option: the name without the leading dash (a dash is tolerated) and its value.
// A null value (e.g. an empty std::optional) means "not given" and is not passed.
struct Option {
  std::string name;
  Obj value;
};
using Options = std::vector<Option>;

// The class's defaults with the caller's options laid over them: a caller's option replaces the
// default of the same name in place; the others follow in the caller's order.
Options merge(const Options& defaults, const Options& overrides);

// The words "-name value ..." of the options, skipping null values.
void append_options(std::vector<Obj>& words, const Options& options);

// Initialises Tcl's subsystems once per process (done by every Obj constructor and Interp).
void ensure_tcl();

// "name" -> "-name"; "-name" stays.
std::string option_word(std::string_view name);

}  // namespace quarvel::tk
