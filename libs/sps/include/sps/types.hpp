// Element types, the library's failure type and the typed arrays that reads return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace sps {

// Every failure of the library (absent version or array, malformed segment, bad argument).
class error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The array is there but its writer kept it busy too long for a consistent copy: trying
// again later may succeed.
class busy : public error {
public:
    using error::error;
};

// Element type codes as stored in a segment header. Zero is never a valid type.
enum Type : int {
    DOUBLE = 1,
    FLOAT = 2,
    LONG = 3,    // 4 bytes, signed
    ULONG = 4,   // 4 bytes, unsigned
    SHORT = 5,
    USHORT = 6,
    CHAR = 7,    // 1 byte, signed
    UCHAR = 8,
};

bool valid_type(int type);
std::size_t type_size(int type);        // 0 for an unknown type
bool is_integer_type(int type);
const char* type_name(int type);        // "DOUBLE", ...; "UNKNOWN" for an unknown type
int type_from_name(const std::string& name);  // 0 when not a type name (case-insensitive)

using RealVector = std::vector<double>;
using IntVector = std::vector<std::int64_t>;

// A one-dimensional result that keeps the kind of its source: integer element types come
// back as 64-bit integers, FLOAT and DOUBLE as doubles.
class Values {
public:
    Values() = default;
    Values(RealVector v) : v_(std::move(v)) {}
    Values(IntVector v) : v_(std::move(v)) {}

    bool is_integer() const { return std::holds_alternative<IntVector>(v_); }
    std::size_t size() const;
    bool empty() const { return size() == 0; }
    double operator[](std::size_t i) const;  // as a real, whatever the kind
    const RealVector* reals() const { return std::get_if<RealVector>(&v_); }
    const IntVector* ints() const { return std::get_if<IntVector>(&v_); }
    RealVector to_reals() const;
    const std::variant<RealVector, IntVector>& variant() const { return v_; }
    std::variant<RealVector, IntVector>& variant() { return v_; }

    friend bool operator==(const Values&, const Values&) = default;

private:
    std::variant<RealVector, IntVector> v_;
};

// A whole array, row-major: element (r, c) is values[r * cols + c].
struct Matrix {
    std::size_t rows = 0;
    std::size_t cols = 0;
    Values values;

    bool empty() const { return rows == 0 || cols == 0; }
    Values row(std::size_t r) const;
    Values col(std::size_t c) const;
};

struct ArrayInfo {
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    int type = 0;
    std::uint32_t flags = 0;  // layout::FLAG_DATA or layout::FLAG_ENV
};

}  // namespace sps
