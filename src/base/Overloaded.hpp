#pragma once
// One visitor from several lambdas, for std::visit over a variant.

namespace quarvel {

template <class... T>
struct Overloaded : T... {
    using T::operator()...;
};
template <class... T>
Overloaded(T...) -> Overloaded<T...>;  // clang 14 deduces no aggregate's arguments without it

}  // namespace quarvel
