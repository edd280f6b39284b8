/*
 * Keeps a tree of dotted event names, each node holding its registrations, and after every change
 * turns it into a lookup table for delivery. create_ makes a node for every prefix of a name under
 * a root tag, so "a.b" also makes "a". create, register_ and unregister each end in
 * preparefastevents. That call rebuilds a map from handle key to an immutable shared callback list
 * holding the callbacks of the node and of all its descendants. event looks up that list and calls
 * each callable in turn; the remaining methods read the tree back as names, a nested tree or text
 * dumps.
 */
#include "events/EventHandler.hpp"

#include <algorithm>

#include "base/Output.hpp"

namespace quarvel {
namespace {

// Compile-time switch; when true, event reports each firing through say.
constexpr bool debug = false;

// Lets name return a reference for a handle with no tag.
const std::string noName;

}  // namespace

Callback Callback::onData(std::string name, const void* owner,
                          std::function<void(const Payload&)> fn) {
    return Callback(std::move(name), owner, [fn = std::move(fn)](const Args& a) {
        // Events fired without data get this shared empty payload, so data consumers always
        // receive one.
        static const Payload none;
        fn(a.data ? *a.data : none);
    });
}

Callback Callback::onFire(std::string name, const void* owner, std::function<void()> fn) {
    // The arguments of the firing are ignored.
    return Callback(std::move(name), owner, [fn = std::move(fn)](const Args&) { fn(); });
}

const std::string& EventHandle::name() const { return tag_ ? tag_->name : noName; }

EventHandle EventHandle::parent() const { return tag_ ? EventHandle(tag_->parent) : EventHandle(); }

std::string EventHandle::fullname() const {
    // The root and a null handle both have an empty full name, so the root's name never appears as
    // a prefix. For "a.b", the handle "a" gets "" from the root and returns "a", and "b" then
    // returns "a.b".
    if (!tag_ || !tag_->parent) return {};
    std::string up = parent().fullname();
    return up.empty() ? tag_->name : up + "." + tag_->name;
}

std::string EventHandle::str() const {
    if (!tag_) return "None";
    // Only the root has no parent.
    if (!tag_->parent) return "<Event>";
    return "<Event " + fullname() + ">";
}

EventHandler::EventHandler()
    : root_(std::make_shared<const EventHandle::Tag>(EventHandle::Tag{"Event", nullptr})) {}

EventHandler::OneEvent& EventHandler::create_(std::string_view full) {
    // An existing node is returned unchanged, so creating or registering the same name twice
    // reuses it.
    if (auto it = fulldict_.find(full); it != fulldict_.end()) return it->second;
    EventHandle parent = root_;
    std::string_view shortname = full;
    if (auto dot = full.rfind('.'); dot != std::string_view::npos) {
        // The prefix before the last dot is created first and its handle is copied out at once.
        // Each node's tag therefore links to its parent's tag, up to the root.
        parent = create_(full.substr(0, dot)).event;
        shortname = full.substr(dot + 1);
    }
    OneEvent node;
    node.parent = parent;
    node.event = EventHandle(std::make_shared<const EventHandle::Tag>(
        EventHandle::Tag{std::string(shortname), parent.tag_}));
    // Stored under the full name, while the node's tag holds only the last component.
    return fulldict_.emplace(std::string(full), std::move(node)).first->second;
}

EventHandle EventHandler::create(std::string_view full, Id myid) {
    OneEvent& node = create_(full);
    // A later create of the same name replaces the recorded creator.
    node.created = true;
    node.creator = std::move(myid);
    preparefastevents();
    return node.event;
}

EventHandle EventHandler::register_(std::string_view full, Callback callback, Id myid, Id source) {
    OneEvent& node = create_(full);
    // Duplicates are kept, so a callback registered twice runs twice per firing.
    node.callbacks.push_back({std::move(callback), std::move(myid), std::move(source)});
    preparefastevents();
    return node.event;
}

void EventHandler::unregister(std::string_view full, const Callback& callback, Id myid) {
    if (auto it = fulldict_.find(full); it != fulldict_.end()) {
        // Removes every registration equal in both callback and myid. An unknown name removes
        // nothing, but the table is still rebuilt.
        std::erase_if(it->second.callbacks, [&](const Registration& r) {
            return r.callback == callback && r.myid == myid;
        });
    }
    preparefastevents();
}

void EventHandler::preparefastevents() {
    // Fresh lists and a fresh table every time: a delivery in progress keeps its old list alive.
    std::unordered_map<const void*, CallbackList> table;
    std::map<std::string, EventHandle, std::less<>> events;
    table.reserve(fulldict_.size());
    for (const auto& [full, node] : fulldict_) {
        // Keyed by short name, so of two nodes sharing one, such as "a.x" and "b.x", the node met
        // last in fulldict_ order is kept.
        events.insert_or_assign(node.event.name(), node.event);
        // The node's own entry, then each ancestor's: every prefix's list gains these callables.
        for (EventHandle h = node.event; h && h.parent(); h = h.parent()) {
            // The root has no parent and gets no entry. A node without callbacks still gets an
            // empty list, so firing it is silent; only a handle with no entry triggers the
            // warning.
            CallbackList& list = table[h.key()];
            for (const Registration& r : node.callbacks) list.push_back(r.callback);
        }
    }
    decltype(callbacks_) fast;
    fast.reserve(table.size());
    for (auto& [key, list] : table)
        fast.emplace(key, std::make_shared<const CallbackList>(std::move(list)));
    // Swapped in whole, so a list obtained before the swap is left untouched.
    callbacks_ = std::move(fast);
    events_ = std::move(events);
}

std::shared_ptr<const EventHandler::CallbackList> EventHandler::callbacks(
    const EventHandle& h) const {
    auto it = callbacks_.find(h.key());
    // Null for a handle with no entry, such as the root or a handle whose tag belongs to another
    // handler.
    return it == callbacks_.end() ? nullptr : it->second;
}

void EventHandler::warnMissing(const std::string& printable) const {
    say("Warning: missing event  " + printable);
}

void EventHandler::event(const EventHandle& h, const Args& args) {
    // The local shared pointer keeps this list alive when a callback registers or unregisters
    // during delivery.
    auto list = callbacks(h);
    if (!list) {
        warnMissing(h.str());
        return;
    }
    if constexpr (debug) say("EventHandler: firing " + h.str());
    // A callback that throws stops the loop, and the exception leaves event; later callbacks in
    // the list do not run.
    for (const Callback& cb : *list) cb(args);
}

void EventHandler::event(const EventHandle& h, Payload data) {
    Args a;
    a.data = std::move(data);
    event(h, a);
}

void EventHandler::event(const EventHandle& h, FieldChange change) {
    Args a;
    a.field = std::move(change);
    event(h, a);
}

// Firing by a bare name calls no callbacks; it only prints the missing-event warning.
void EventHandler::event(std::string_view name, const Args&) { warnMissing(std::string(name)); }

std::vector<std::string> EventHandler::getfullevents() const {
    std::vector<std::string> out;
    out.reserve(fulldict_.size());
    // Returned in fulldict_ order.
    for (const auto& entry : fulldict_) out.push_back(entry.first);
    return out;
}

std::vector<EventTree> EventHandler::getevents() const {
    // Full names are sorted, so every node comes after its parent: build the tree by walking
    // the components of each name down from the top.
    std::vector<EventTree> top;
    for (const auto& entry : fulldict_) {
        std::vector<EventTree>* level = &top;
        std::string_view rest = entry.first;
        while (true) {
            auto dot = rest.find('.');
            std::string_view comp = rest.substr(0, dot);
            // Each level is searched linearly: "a.b" then "a.c" add "a" once at the top and give
            // it two children.
            auto it = std::find_if(level->begin(), level->end(),
                                   [&](const EventTree& t) { return t.name == comp; });
            if (it == level->end()) {
                level->push_back({std::string(comp), {}});
                it = level->end() - 1;
            }
            if (dot == std::string_view::npos) break;
            level = &it->children;
            rest = rest.substr(dot + 1);
        }
    }
    return top;
}

std::string EventHandler::dumptostr(std::string_view fullname, bool cbflag) const {
    std::string out = std::string(fullname) + ": ";
    auto it = fulldict_.find(fullname);
    // A name never created or registered reads "name: undefined".
    if (it == fulldict_.end()) return out + "undefined\n";
    const OneEvent& node = it->second;
    // A node made only by register_, or only as the prefix of another name, has created false.
    if (!node.created)
        out += "(<ONLY REGISTERED>)\n";
    else if (!node.creator)
        out += "(creator not specified)\n";
    else
        out += "(created by " + *node.creator + ")\n";
    if (cbflag) {
        for (const Registration& r : node.callbacks) {
            out += "   " + r.callback.name();
            // Empty ids are left out, the same as absent ones.
            if (r.myid && !r.myid->empty()) out += " (reg by: " + *r.myid + ")";
            if (r.source && !r.source->empty()) out += " (only: " + *r.source + ")";
            out += "\n";
        }
    }
    return out;
}

std::string EventHandler::dumpalltostr() const {
    std::string out;
    for (const auto& entry : fulldict_) out += dumptostr(entry.first);
    return out;
}

}  // namespace quarvel
