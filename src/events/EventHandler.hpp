#pragma once
// The application's synchronous publish/subscribe bus.
//
// Producers `create` a named event (dotted hierarchical names, "a.b.c") and fire its handle with
// `event`; consumers `register_` callbacks for a name. A callback registered for a name also runs
// when any ancestor of that name is fired. Delivery is synchronous and depth first: a callback
// may fire further events, which are delivered completely before the outer delivery goes on.
// Every delivery runs over the callback list the fast table held when the firing began, so
// (un)registrations made during a delivery take effect from the next firing.
//
// Lines for standard output go through say() of base/Output.hpp (header-only, toolkit-free).
// Not thread-safe: the handler belongs to the GUI thread.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "events/Payload.hpp"

namespace quarvel {

// The three positional arguments the option-sheet fields fire with.
struct FieldChange {
    std::any field;  // the field object (a pointer to it), for consumers that know its type
    std::string name;
    Value value;
};

// What a firing hands to each callback: nothing, the keyword `data`, or a field change.
struct Args {
    std::optional<Payload> data;
    std::optional<FieldChange> field;
};

// A callable with an identity. Two callbacks are the same registration target when they carry
// the same name and the same owner (typically `this` of the object whose method it wraps), so a
// component can unregister with a freshly made `Callback(name, this)`. The name is what the dump
// prints.
class Callback {
public:
    using Function = std::function<void(const Args&)>;

    Callback(std::string name, const void* owner, Function fn = {})
        : name_(std::move(name)), owner_(owner),
          fn_(fn ? std::make_shared<const Function>(std::move(fn)) : nullptr) {}

    // A callback that wants the `data` payload; a firing without one gives it an empty payload,
    // so its key look-ups fail with a clear PayloadError.
    static Callback onData(std::string name, const void* owner,
                           std::function<void(const Payload&)> fn);
    // A callback that ignores its arguments.
    static Callback onFire(std::string name, const void* owner, std::function<void()> fn);

    const std::string& name() const { return name_; }
    const void* owner() const { return owner_; }
    void operator()(const Args& a) const {
        if (fn_) (*fn_)(a);
    }

    friend bool operator==(const Callback& a, const Callback& b) {
        return a.owner_ == b.owner_ && a.name_ == b.name_;
    }

private:
    std::string name_;
    const void* owner_;
    std::shared_ptr<const Function> fn_;
};

// Opaque handle of one event: compared by identity, bears the last component of its full name
// and knows its parent. The default-constructed handle is "none".
class EventHandle {
public:
    EventHandle() = default;

    explicit operator bool() const { return static_cast<bool>(tag_); }
    const std::string& name() const;  // last component; "Event" for the root; "" for none
    EventHandle parent() const;       // none for the root
    std::string fullname() const;     // "" for the root and for none
    std::string str() const;          // "<Event a.b.c>", "<Event>" for the root, "None"

    friend bool operator==(const EventHandle& a, const EventHandle& b) {
        return a.tag_ == b.tag_;
    }

private:
    friend class EventHandler;
    struct Tag {
        std::string name;
        std::shared_ptr<const Tag> parent;
    };
    explicit EventHandle(std::shared_ptr<const Tag> t) : tag_(std::move(t)) {}
    const void* key() const { return tag_.get(); }
    std::shared_ptr<const Tag> tag_;
};

// One level of the name tree returned by getevents(); no children stands for the 0 of a leaf.
struct EventTree {
    std::string name;
    std::vector<EventTree> children;
    friend bool operator==(const EventTree&, const EventTree&) = default;
};

class EventHandler {
public:
    using Id = std::optional<std::string>;
    using CallbackList = std::vector<Callback>;

    EventHandler();
    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;

    // Makes the node (and missing ancestors), marks it created by `myid`; returns its handle.
    EventHandle create(std::string_view fulleventstr, Id myid = std::nullopt);
    // Appends a registration (callback, myid, source) to the node, making it if needed.
    // (`register` is a C++ keyword, hence the underscore.)
    EventHandle register_(std::string_view fulleventstr, Callback callback, Id myid = std::nullopt,
                          Id source = std::nullopt);
    // Removes every registration of that node with an equal callback and an equal identifier.
    void unregister(std::string_view fulleventstr, const Callback& callback,
                    Id myid = std::nullopt);

    // Fires a handle: calls every callable of its fast-table list, in order, with `args`.
    // An unknown handle prints "Warning: missing event  <handle>" and calls nothing.
    void event(const EventHandle& h, const Args& args = {});
    void event(const EventHandle& h, Payload data);
    void event(const EventHandle& h, FieldChange change);
    // Firing a name given as text is a mistake: it only prints the warning line.
    void event(std::string_view name, const Args& args = {});

    std::vector<std::string> getfullevents() const;
    std::vector<EventTree> getevents() const;
    std::string dumptostr(std::string_view fullname, bool cbflag = true) const;
    std::string dumpalltostr() const;

    EventHandle rootevent() const { return root_; }
    // Last component of each full name -> handle (one of them when two names share it).
    const std::map<std::string, EventHandle, std::less<>>& events() const { return events_; }
    // The list firing `h` would call now; null for a handle this handler does not know.
    std::shared_ptr<const CallbackList> callbacks(const EventHandle& h) const;

private:
    struct Registration {
        Callback callback;
        Id myid;
        Id source;
    };
    struct OneEvent {
        EventHandle parent;
        EventHandle event;
        std::vector<Registration> callbacks;
        Id creator;
        bool created = false;
    };

    OneEvent& create_(std::string_view fulleventstr);
    void preparefastevents();
    void warnMissing(const std::string& printable) const;

    std::map<std::string, OneEvent, std::less<>> fulldict_;
    EventHandle root_;
    std::unordered_map<const void*, std::shared_ptr<const CallbackList>> callbacks_;
    std::map<std::string, EventHandle, std::less<>> events_;
};

}  // namespace quarvel
