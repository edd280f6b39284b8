#pragma once
// A PostScript page rendered by Ghostscript into a black-and-white bitmap, for tests that check
// where marks landed. Millimetres from the paper's top-left corner.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child.hpp"

namespace quarvel::print::testing {

class Page {
public:
    // Renders `ps` on paper of `paper` size ("a4", "a3", "letter") at `dpi`; empty when
    // Ghostscript is missing or fails.
    static Page render(const std::filesystem::path& ps, const std::string& paper, int dpi = 72) {
        Page p;
        p.dpi_ = dpi;
        const auto out = ps.string() + ".pbm";
        if (!testutil::ghostscript({"-dFIXEDMEDIA", "-sPAPERSIZE=" + paper, "-sDEVICE=pbmraw",
                                    "-r" + std::to_string(dpi), "-sOutputFile=" + out, ps.string()})
                 .exited(0))
            return p;
        std::ifstream in(out, std::ios::binary);
        // "P4", then width and height, with '#' comment lines anywhere before the bits.
        std::vector<std::string> words;
        while (words.size() < 3 && in) {
            in >> std::ws;
            if (in.peek() == '#') {
                std::string comment;
                std::getline(in, comment);
                continue;
            }
            std::string w;
            in >> w;
            words.push_back(w);
        }
        in.get();
        if (words.size() < 3) return Page{};
        const std::string magic = words[0];
        p.w_ = std::stoi(words[1]);
        p.h_ = std::stoi(words[2]);
        if (magic != "P4") return Page{};
        p.bits_.assign(std::istreambuf_iterator<char>(in), {});
        std::filesystem::remove(out);
        return p;
    }
    bool empty() const { return bits_.empty(); }
    int width() const { return w_; }
    int height() const { return h_; }
    bool black(int x, int y) const {
        if (x < 0 || y < 0 || x >= w_ || y >= h_) return false;
        const int stride = (w_ + 7) / 8;
        return (static_cast<unsigned char>(bits_[std::size_t(y * stride + x / 8)]) >> (7 - x % 8)) & 1;
    }
    double px(double mm) const { return mm * dpi_ / 25.4; }
    double mm(double px) const { return px * 25.4 / dpi_; }
    // Runs of black along a vertical (x fixed) or horizontal (y fixed) line, in millimetres.
    std::vector<std::pair<double, double>> vruns(double xmm) const { return runs(true, int(px(xmm))); }
    std::vector<std::pair<double, double>> hruns(double ymm) const { return runs(false, int(px(ymm))); }
    // The box around every black pixel inside `region` (the whole page by default), both in
    // millimetres (left, top, right, bottom); all zero when the region is blank.
    using Box = std::array<double, 4>;
    Box ink(const Box& region = {0, 0, 1e9, 1e9}) const {
        auto at = [&](double mm, int n) { return int(std::clamp(std::round(px(mm)), 0.0, double(n))); };
        const int x0 = at(region[0], w_), y0 = at(region[1], h_), x1 = at(region[2], w_), y1 = at(region[3], h_);
        int l = x1, t = y1, r = -1, b = -1;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (black(x, y)) l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
        if (r < 0) return {0, 0, 0, 0};
        return {mm(l), mm(t), mm(r + 1), mm(b + 1)};
    }
    // A landscape page as it reads: the sheet turned a quarter clockwise, so that its left edge
    // becomes the top.
    Page turned() const {
        Page p;
        p.dpi_ = dpi_;
        p.w_ = h_;
        p.h_ = w_;
        const int stride = (p.w_ + 7) / 8;
        p.bits_.assign(std::size_t(stride) * std::size_t(p.h_), '\0');
        for (int y = 0; y < p.h_; ++y)
            for (int x = 0; x < p.w_; ++x)
                if (black(y, h_ - 1 - x)) p.bits_[std::size_t(y * stride + x / 8)] |= char(0x80 >> (x % 8));
        return p;
    }

private:
    std::vector<std::pair<double, double>> runs(bool vertical, int at) const {
        std::vector<std::pair<double, double>> r;
        const int n = vertical ? h_ : w_;
        int start = -1;
        for (int i = 0; i <= n; ++i) {
            const bool b = i < n && (vertical ? black(at, i) : black(i, at));
            if (b && start < 0) start = i;
            if (!b && start >= 0) {
                r.push_back({mm(start), mm(i)});
                start = -1;
            }
        }
        return r;
    }
    int w_ = 0, h_ = 0, dpi_ = 72;
    std::string bits_;
};

// A part writer drawing one black rectangle of w x h points.
inline void writeBox(const std::filesystem::path& f, int w, int h) {
    std::ofstream(f) << "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 " << w << " " << h << "\n%%EndComments\n0 setgray 0 0 " << w
                     << " " << h << " rectfill\nshowpage\n";
}

}  // namespace quarvel::print::testing
