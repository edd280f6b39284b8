/*
 * Describes the SPEC element types through one table that maps each type code to its name, byte
 * size and whether it is an integer. Every query function looks a code up in that table, and an
 * unknown code gives 0, false or "UNKNOWN". Values and Matrix read the element vector held in a
 * variant through std::visit, so each accessor works the same for every element type.
 */
#include "sps/types.hpp"

#include <algorithm>
#include <cctype>

namespace sps {

namespace {
struct TypeRow {
    int type;
    const char* name;
    std::size_t size;
    bool integer;
};
constexpr TypeRow kTypes[] = {
    {DOUBLE, "DOUBLE", 8, false}, {FLOAT, "FLOAT", 4, false}, {LONG, "LONG", 4, true},
    {ULONG, "ULONG", 4, true},    {SHORT, "SHORT", 2, true},  {USHORT, "USHORT", 2, true},
    {CHAR, "CHAR", 1, true},      {UCHAR, "UCHAR", 1, true},
};
// Linear search over the eight rows. Returns nullptr for a code not in the table.
const TypeRow* find(int type) {
    for (const auto& row : kTypes)
        if (row.type == type) return &row;
    return nullptr;
}
}  // namespace

bool valid_type(int type) { return find(type) != nullptr; }
std::size_t type_size(int type) { return find(type) ? find(type)->size : 0; }
bool is_integer_type(int type) { return find(type) && find(type)->integer; }
const char* type_name(int type) { return find(type) ? find(type)->name : "UNKNOWN"; }

// Case-insensitive: "float" and "Float" both give FLOAT. Any name not in the table gives 0.
int type_from_name(const std::string& name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    for (const auto& row : kTypes)
        if (upper == row.name) return row.type;
    return 0;
}

std::size_t Values::size() const {
    return std::visit([](const auto& v) { return v.size(); }, v_);
}

// There is no bounds check, so i must be below size(). Integer elements are widened to double.
double Values::operator[](std::size_t i) const {
    return std::visit([i](const auto& v) { return static_cast<double>(v[i]); }, v_);
}

RealVector Values::to_reals() const {
    return std::visit([](const auto& v) { return RealVector(v.begin(), v.end()); }, v_);
}

// Storage is row-major, so row r is elements r*cols up to r*cols+cols-1. For example, with 2 rows
// of 3, row 1 is indices 3, 4 and 5. A row past the end gives an empty Values of the same element
// type.
Values Matrix::row(std::size_t r) const {
    return std::visit(
        [&](const auto& v) -> Values {
            using V = std::decay_t<decltype(v)>;
            if (r >= rows) return V{};
            auto first = v.begin() + static_cast<std::ptrdiff_t>(r * cols);
            return V(first, first + static_cast<std::ptrdiff_t>(cols));
        },
        values.variant());
}

// Gathers every cols-th element starting at c. With 2 rows of 3, column 1 is indices 1 and 4. A
// column past the end gives an empty Values.
Values Matrix::col(std::size_t c) const {
    return std::visit(
        [&](const auto& v) -> Values {
            using V = std::decay_t<decltype(v)>;
            if (c >= cols) return V{};
            V out;
            out.reserve(rows);
            for (std::size_t r = 0; r < rows; ++r) out.push_back(v[r * cols + c]);
            return out;
        },
        values.variant());
}

}  // namespace sps
