#pragma once
// Tk variables owned by C++: a global Tcl variable with a generated name, unset when the object
// dies. Pass the object itself as -textvariable/-variable (it becomes its name).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tk/Interp.hpp"

namespace quarvel::tk {

class VarBase {
 public:
  VarBase(Interp& interp, const Obj& initial);
  ~VarBase();
  VarBase(const VarBase&) = delete;
  VarBase& operator=(const VarBase&) = delete;

  const std::string& name() const noexcept { return name_; }
  Obj tcl_word() const { return name_; }
  Obj value() const;  // "" when the variable was unset from Tcl
  void set_value(const Obj& value);
  // `fn` runs after every write, from Tcl (an entry, a radio button) or from C++.
  // Exceptions it throws are handled like those of any callback.
  void on_write(std::function<void()> fn);

 private:
  static char* trace(void* data, Tcl_Interp*, const char*, const char*, int flags);
  InterpRef interp_;
  std::string name_;
  std::function<void()> on_write_;
  bool traced_ = false;
};

template <class T>
class Var : public VarBase {
 public:
  explicit Var(Interp& interp, const T& initial = T{}) : VarBase(interp, Obj(initial)) {}
  // TclError when the text does not convert (e.g. letters typed into an entry of an IntVar).
  T get() const {
    Obj v = value();
    if constexpr (std::is_same_v<T, std::string>)
      return v.str();
    else if constexpr (std::is_same_v<T, bool>)
      return v.as_bool();
    else if constexpr (std::is_floating_point_v<T>)
      return static_cast<T>(v.as_double());
    else
      return static_cast<T>(v.as_int());
  }
  std::optional<T> try_get() const {
    try {
      return get();
    } catch (const TclError&) {
      return std::nullopt;
    }
  }
  void set(const T& value) { set_value(Obj(value)); }
};

using StringVar = Var<std::string>;
using IntVar = Var<std::int64_t>;
using DoubleVar = Var<double>;
using BoolVar = Var<bool>;

}  // namespace quarvel::tk
