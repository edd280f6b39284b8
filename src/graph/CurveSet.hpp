#pragma once
// The curves of the plot, without any toolkit: named X vectors shared by curves, each curve's
// raw Y values and the values it displays (raw, or raw divided by the monitor of its own scan),
// the active curve, the y/y2 axis lists and the clones.
//
// The arrays the plot draws live in `Column`s that the view makes: the widget backs them with
// BLT vectors, so filling a column redraws the curves bound to it; tests use plain memory.
// Live updates only append: a curve keeps track of how many displayed values are still right
// and computes just the new ones, so an update costs time proportional to the points added.
//
// Everything the widget must do on the screen (create, delete, activate and map BLT elements,
// axis titles, read-out texts, error boxes) is asked of the `CurveSetView`.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/LookCycle.hpp"

namespace quarvel::graph {

// One plotted array.
class Column {
public:
    virtual ~Column() = default;
    virtual void assign(std::span<const double> values) = 0;
    virtual void append(std::span<const double> values) = 0;
    virtual std::span<const double> values() const = 0;
    std::size_t size() const { return values().size(); }
};

class MemoryColumn final : public Column {
public:
    void assign(std::span<const double> v) override { data_.assign(v.begin(), v.end()); }
    void append(std::span<const double> v) override { data_.insert(data_.end(), v.begin(), v.end()); }
    std::span<const double> values() const override { return data_; }

private:
    std::vector<double> data_;
};

// A failure of a data operation that goes back to the producer (an unknown X name when several
// X vectors exist, a malformed monitor list).
class CurveSetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Graphelement;

class CurveSetView {
public:
    virtual ~CurveSetView() = default;
    virtual std::shared_ptr<Column> makeColumn() { return std::make_shared<MemoryColumn>(); }
    // A BLT element bound to the curve's X column and displayed-values column, in its look,
    // showing points and lines as given.
    virtual void elementCreated(const Graphelement&, bool /*points*/, bool /*lines*/) {}
    virtual void elementDeleted(const std::string& /*name*/) {}
    virtual void elementActivated(const std::string& /*name*/, bool /*on*/) {}
    virtual void elementMapped(const std::string& /*name*/, const std::string& /*axis*/) {}
    virtual void axisTitle(const std::string& /*axis*/, const std::string& /*title*/) {}
    virtual void y2Shown(bool /*shown*/) {}
    // Clears the x axis title when it reads `name`.
    virtual void clearXTitleIf(const std::string& /*name*/) {}
    virtual void status(const std::string& /*text*/) {}
    virtual void usemon(const std::string& /*text*/) {}
    virtual void ylabel(const std::string& /*text*/) {}
    virtual void activeChanged(const std::string& /*name*/) {}
    virtual void zoomreset() {}
    virtual void errorBox(const std::string& /*title*/, const std::string& /*text*/) {}
};

// One curve. Its state changes only through the curve set.
class Graphelement {
public:
    enum class Type { Dynamic, Static };

    const std::string& name() const { return name_; }
    Type type() const { return type_; }
    bool isClone() const { return type_ == Type::Static; }
    // The X vector; compared by identity with the plot's named vectors.
    const std::shared_ptr<Column>& xdata() const { return x_; }
    const Column& vectory() const { return *shown_; }
    const std::shared_ptr<Column>& vectoryColumn() const { return shown_; }
    std::vector<double> getxdata() const;
    const std::vector<double>& getydata() const { return raw_; }  // raw, undivided
    const Look& conf() const { return conf_; }
    const std::string& color() const { return conf_.colour; }
    // The monitor label the displayed values are divided by, or "none".
    const std::string& moncounter() const { return shown_label_; }
    // The monitor values in use: as long as the Y values once paired; empty for "none".
    std::vector<double> mondata() const;
    // True while a label list is held that could not be paired yet (length mismatch).
    bool pairingPending() const { return pending_; }
    bool selected() const { return selected_; }
    const std::optional<std::string>& yaxis() const { return yaxis_; }

private:
    friend class CurveSet;
    struct Divisor {
        enum class Kind { Raw, Array, Constant } kind = Kind::Raw;
        std::shared_ptr<std::vector<double>> array;  // Kind::Array
        double constant = 1.0;                       // Kind::Constant
        friend bool operator==(const Divisor&, const Divisor&) = default;
    };

    Graphelement(std::string name, Type type, std::shared_ptr<Column> x, std::shared_ptr<Column> shown,
                 Look conf)
        : name_(std::move(name)), type_(type), x_(std::move(x)), shown_(std::move(shown)),
          conf_(std::move(conf)) {}

    std::string name_;
    Type type_;
    std::shared_ptr<Column> x_;
    std::shared_ptr<Column> shown_;
    std::vector<double> raw_;
    Look conf_;

    // Last monitor list given, and whether it still has to be paired.
    std::vector<std::string> given_labels_{"none"};
    std::vector<std::shared_ptr<std::vector<double>>> given_arrays_{nullptr};
    bool pending_ = false;
    // Pairing in force, and what the displayed column holds now.
    std::string label_ = "none";
    Divisor divisor_;
    std::string shown_label_ = "none";
    Divisor shown_divisor_;
    bool shown_valid_ = false;  // false: the displayed column must be rebuilt whole

    bool selected_ = false;
    std::optional<std::string> yaxis_;
};

class CurveSet {
public:
    using Labels = std::vector<std::string>;
    using Arrays = std::vector<std::vector<double>>;

    explicit CurveSet(CurveSetView& view);
    ~CurveSet();
    CurveSet(const CurveSet&) = delete;
    CurveSet& operator=(const CurveSet&) = delete;

    // X vectors.
    void setx(const std::string& name, std::span<const double> values);
    void addx(const std::string& name, std::span<const double> values);
    void modify_x(const std::string& name, std::span<const double> values);
    void updatex(const std::string& name, std::span<const double> values);
    void removex(const std::string& name);

    // Curves.
    void sety(const std::string& yname, const std::string& xname, std::span<const double> values,
              const std::optional<std::string>& colour = std::nullopt);
    void modify_y(const std::string& yname, std::span<const double> values);
    void updatey(const std::string& yname, std::span<const double> values);

    // Monitor: parallel lists of labels and arrays ("none" needs no array).
    void setmon(Labels labels, const Arrays& arrays);
    void updatemon(const Labels& labels, const Arrays& arrays);

    // Removal.
    void forget(const std::string& yname);
    void removey(const std::string& yname);
    void away(const std::string& name);  // the curve menu's Remove
    void resetall(const std::vector<std::string>& keep);

    // Active curve.
    void select(const std::string& name);
    void regactive(const std::string& name);
    void chooseactive();

    // Axes: a curve moves to "y", "y2" or to no axis (nullopt).
    void mapCurve(const std::string& name, const std::optional<std::string>& axis);
    void mapy(const std::optional<std::string>& axis, const std::string& name, bool yesno);

    // Clone of a curve under a new name; false (and an error box) when the name is taken.
    bool clone(const std::string& source, const std::string& newname);

    // Points and lines states that new data curves follow.
    bool points_on = true;
    bool lines_on = true;
    // The look of the next new data curve.
    Look conf = firstLook();

    const std::vector<std::unique_ptr<Graphelement>>& elements() const { return elements_; }
    const Graphelement* find(const std::string& name) const;
    const std::optional<std::string>& activeelem() const { return activeelem_; }
    const Graphelement* active() const;
    const std::map<std::string, std::shared_ptr<Column>>& xdata() const { return xdata_; }
    // The name under which the mapping holds the curve's X vector; nullopt when it holds none.
    std::optional<std::string> xnameOf(const Graphelement& e) const;
    const Labels& monlabel() const { return monlabel_; }
    const std::vector<std::string>& usey(const std::string& axis) const;

private:
    Graphelement* findMutable(const std::string& name);
    Graphelement* addElement(std::string name, Graphelement::Type type, std::shared_ptr<Column> x,
                             std::span<const double> y, Look look, bool points, bool lines);
    void eraseElement(const std::string& name);
    void curveSetmon(Graphelement& e);
    void refresh(Graphelement& e);
    bool pair(Graphelement& e);
    void syncDisplay(Graphelement& e);
    void box(std::string title, std::string text);

    CurveSetView& view_;
    std::map<std::string, std::shared_ptr<Column>> xdata_;
    std::vector<std::unique_ptr<Graphelement>> elements_;
    std::optional<std::string> activeelem_;
    Labels monlabel_{"none"};
    std::vector<std::shared_ptr<std::vector<double>>> mondata_{nullptr};
    std::map<std::string, std::vector<std::string>> usey_{{"y", {}}, {"y2", {}}};

    // Error boxes wait until the outermost operation is done: a modal box runs the event loop,
    // which may deliver further events that change the curves.
    struct Deferred;
    int depth_ = 0;
    std::vector<std::pair<std::string, std::string>> boxes_;
};

// The point number N of a curve named "pN mca...": the text before the first "mca" is "p"
// followed by N; 0 when the name has no such form or N does not parse.
long mcaPointNumber(const std::string& name);

}  // namespace quarvel::graph
