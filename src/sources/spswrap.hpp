// The one door to the shared-memory library: every operation under the library's name,
// serialised by one process-wide lock held only for that call, and never failing towards
// the caller (failures become empty lists, zeros and empty texts).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sps/types.hpp"

namespace quarvel::spswrap {

using Values = sps::Values;  // one column or row, integer element types kept integer
using Matrix = sps::Matrix;  // a whole array, row-major
using error = sps::error;    // the library's failure type

inline constexpr int CHAR = sps::CHAR;
inline constexpr int DOUBLE = sps::DOUBLE;
inline constexpr int FLOAT = sps::FLOAT;
inline constexpr int LONG = sps::LONG;
inline constexpr int SHORT = sps::SHORT;
inline constexpr int UCHAR = sps::UCHAR;
inline constexpr int ULONG = sps::ULONG;
inline constexpr int USHORT = sps::USHORT;

std::vector<std::string> getspeclist();
std::vector<std::string> getarraylist(const std::string& spec);
// rows, columns, element type, flags
std::array<std::int64_t, 4> getarrayinfo(const std::string& spec, const std::string& array);
Matrix getdata(const std::string& spec, const std::string& array);
// Rows first … first + count − 1 (those that exist) in one consistent copy; what a live poll
// reads, so that its cost follows the new points rather than the array's size.
Matrix getdatarows(const std::string& spec, const std::string& array, long first, long count);
Values getdatacol(const std::string& spec, const std::string& array, long col);
Values getdatarow(const std::string& spec, const std::string& array, long row);
int isupdated(const std::string& spec, const std::string& array);
int updatedone(const std::string& spec, const std::string& array);
// A failure of the library gives ""; any other failure reaches the caller.
std::string getenv(const std::string& spec, const std::string& shmenv, const std::string& key);
std::vector<std::string> getkeylist(const std::string& spec, const std::string& shmenv);

// The library behind the door. The process normally uses the sps reader; tests put another
// in its place. Operations report failures by throwing.
class Library {
public:
    virtual ~Library() = default;
    virtual std::vector<std::string> getspeclist() = 0;
    virtual std::vector<std::string> getarraylist(const std::string& spec) = 0;
    virtual sps::ArrayInfo getarrayinfo(const std::string& spec, const std::string& array) = 0;
    virtual Matrix getdata(const std::string& spec, const std::string& array) = 0;
    virtual Values getdatacol(const std::string& spec, const std::string& array, long col) = 0;
    // By default a slice of getdata; the sps reader copies only the rows asked for.
    virtual Matrix getdatarows(const std::string& spec, const std::string& array, long first, long count);
    virtual Values getdatarow(const std::string& spec, const std::string& array, long row) = 0;
    virtual bool isupdated(const std::string& spec, const std::string& array) = 0;
    virtual void updatedone(const std::string& spec, const std::string& array) = 0;
    virtual std::string getenv(const std::string& spec, const std::string& env, const std::string& key) = 0;
    virtual std::vector<std::string> getkeylist(const std::string& spec, const std::string& env) = 0;
};

// Puts `library` behind the door and gives back the one it replaces. A null library stands
// for a library that could not be loaded: every operation then gives its failure result.
std::shared_ptr<Library> install(std::shared_ptr<Library> library);

}  // namespace quarvel::spswrap
