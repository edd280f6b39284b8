// Small HDF5 files written by tests and benchmarks through the HDF5 C library (link with
// the `nexus` target, which brings the library). Failures throw: a fixture that could not
// be written must not pass for a reader fault.
#pragma once

#include <hdf5.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace h5w {

inline hid_t check(hid_t id, const char* what) {
    if (id < 0) throw std::runtime_error(std::string("HDF5 fixture: ") + what + " failed");
    return id;
}

// An open file, group or dataset, closed at the end of its scope.
class Node {
public:
    Node(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    ~Node() {
        if (id_ >= 0) close_(id_);
    }
    Node(Node&& o) noexcept : id_(o.id_), close_(o.close_) { o.id_ = -1; }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    hid_t id() const { return id_; }
    operator hid_t() const { return id_; }

private:
    hid_t id_;
    herr_t (*close_)(hid_t);
};

inline Node create(const std::filesystem::path& p) {
    return {check(H5Fcreate(p.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), "create"), H5Fclose};
}

// A scalar variable-length UTF-8 text attribute.
inline void attr(hid_t obj, const char* name, const std::string& text) {
    Node type(check(H5Tcopy(H5T_C_S1), "type"), H5Tclose);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    Node space(check(H5Screate(H5S_SCALAR), "space"), H5Sclose);
    Node a(check(H5Acreate2(obj, name, type, space, H5P_DEFAULT, H5P_DEFAULT), name), H5Aclose);
    const char* p = text.c_str();
    check(H5Awrite(a, type, &p), name);
}

// An array of fixed-length NUL-padded texts, as some writers store every attribute.
inline void attr(hid_t obj, const char* name, const std::vector<std::string>& texts) {
    std::size_t size = 1;
    for (const auto& t : texts) size = std::max(size, t.size());
    std::vector<char> buf(size * texts.size(), '\0');
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i].copy(buf.data() + i * size, size);
    Node type(check(H5Tcopy(H5T_C_S1), "type"), H5Tclose);
    H5Tset_size(type, size);
    H5Tset_strpad(type, H5T_STR_NULLPAD);
    const hsize_t n = texts.size();
    Node space(check(H5Screate_simple(1, &n, nullptr), "space"), H5Sclose);
    Node a(check(H5Acreate2(obj, name, type, space, H5P_DEFAULT, H5P_DEFAULT), name), H5Aclose);
    check(H5Awrite(a, type, buf.data()), name);
}

inline void attr_int(hid_t obj, const char* name, int value) {
    Node space(check(H5Screate(H5S_SCALAR), "space"), H5Sclose);
    Node a(check(H5Acreate2(obj, name, H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT), name), H5Aclose);
    check(H5Awrite(a, H5T_NATIVE_INT, &value), name);
}

inline Node group(hid_t loc, const std::string& name, const std::string& nx_class = {}) {
    Node g(check(H5Gcreate2(loc, name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), name.c_str()), H5Gclose);
    if (!nx_class.empty()) attr(g, "NX_class", nx_class);
    return g;
}

// A dataset of doubles (or of `file_type`, converted by the library), of shape `dims`
// (default: 1-D of values.size()).
inline Node doubles(hid_t loc, const std::string& name, const std::vector<double>& values,
                    std::vector<hsize_t> dims = {}, hid_t file_type = H5T_IEEE_F64LE) {
    if (dims.empty()) dims = {values.size()};
    Node space(check(H5Screate_simple(int(dims.size()), dims.data(), nullptr), "space"), H5Sclose);
    Node d(check(H5Dcreate2(loc, name.c_str(), file_type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), name.c_str()),
           H5Dclose);
    check(H5Dwrite(d, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), name.c_str());
    return d;
}

// A scalar variable-length text dataset (`title`, `start_time`).
inline void text(hid_t loc, const std::string& name, const std::string& value) {
    Node type(check(H5Tcopy(H5T_C_S1), "type"), H5Tclose);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    Node space(check(H5Screate(H5S_SCALAR), "space"), H5Sclose);
    Node d(check(H5Dcreate2(loc, name.c_str(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), name.c_str()),
           H5Dclose);
    const char* p = value.c_str();
    check(H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &p), name.c_str());
}

inline void soft_link(hid_t loc, const std::string& target, const std::string& name) {
    check(H5Lcreate_soft(target.c_str(), loc, name.c_str(), H5P_DEFAULT, H5P_DEFAULT), name.c_str());
}
inline void hard_link(hid_t file, const std::string& target, hid_t loc, const std::string& name) {
    check(H5Lcreate_hard(file, target.c_str(), loc, name.c_str(), H5P_DEFAULT, H5P_DEFAULT), name.c_str());
}

// One NXentry `name` with an NXdata `data`: signal `y` against axis `x`, then `others`
// (name, values) in that order, and `title`.
struct Column {
    std::string name;
    std::vector<double> values;
};
inline void scan_entry(hid_t file, const std::string& name, const std::string& title, const Column& x,
                       const Column& y, const std::vector<Column>& others = {}) {
    Node e = group(file, name, "NXentry");
    text(e, "title", title);
    Node d = group(e, "data", "NXdata");
    attr(d, "signal", y.name);
    attr(d, "axes", x.name);
    doubles(d, x.name, x.values);
    for (const Column& c : others) doubles(d, c.name, c.values);
    doubles(d, y.name, y.values);
}

}  // namespace h5w
