/*
 * Tests the event bus, in which EventHandler gives one EventHandle per dotted full name. Firing a
 * handle calls, synchronously, its own callbacks and those of every descendant node. The tests
 * also check how registration, unregistration, creator bookkeeping and the text dumps behave. Each
 * test builds its own handler and records callback names into a Recorder or a local vector, so
 * that the order of delivery can be compared. Handles from another handler, a default handle and
 * the root count as unknown: firing them only prints a warning.
 */
#include "events/EventHandler.hpp"
#include "base/Output.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quarvel {
namespace {

// Records the name of every callback called, in order.
struct Recorder {
    std::vector<std::string> calls;
    // The Recorder is passed as the callback's owner, and unregistering matches on owner as well
    // as name. The lambda captures this, so the Recorder has to outlive any handler it is
    // registered with.
    Callback cb(const std::string& name) {
        return Callback(name, this, [this, name](const Args&) { calls.push_back(name); });
    }
};

// register_ and create on the same full name give equal handles. create on "a.b" also makes "a",
// whose parent is the root named "Event".
TEST(EventHandler, OneHandlePerFullNameWhicheverMadeIt) {
    EventHandler eh;
    Recorder r;
    EventHandle viaRegister = eh.register_("a.b", r.cb("f"));
    EventHandle viaCreate = eh.create("a.b", "producer");
    EXPECT_EQ(viaRegister, viaCreate);
    EXPECT_EQ(eh.create("a.b"), viaCreate);
    EXPECT_EQ(viaCreate.name(), "b");
    EXPECT_EQ(viaCreate.parent(), eh.create("a"));
    EXPECT_EQ(eh.create("a").parent(), eh.rootevent());
    EXPECT_EQ(eh.rootevent().name(), "Event");
    EXPECT_EQ(viaCreate.fullname(), "a.b");
    EXPECT_EQ(viaCreate.str(), "<Event a.b>");

    EventHandler other;
    // A handle is tied to its handler: the same full name in another handler never compares equal.
    EXPECT_FALSE(other.create("a.b") == viaCreate);
}

TEST(EventHandler, ParentFiringReachesDescendantsChildFiringDoesNot) {
    EventHandler eh;
    Recorder r;
    eh.register_("NewDataEvent", r.cb("parent"));
    eh.register_("NewDataEvent.XNewSample", r.cb("x1"));
    eh.register_("NewDataEvent.XNewSample", r.cb("x2"));
    eh.register_("NewDataEvent.YNewSample", r.cb("y"));
    eh.register_("NewDataEvent.XNewSample.Deep", r.cb("deep"));

    // Firing the top node reaches all five callbacks: its own, those of both children and the
    // grandchild's.
    eh.event(eh.create("NewDataEvent"));
    std::vector<std::string> all = r.calls;
    // The order across nodes is not pinned down, so the list is sorted; only the adjacency of x1
    // and x2 on one node is checked.
    ASSERT_EQ(all.size(), 5u);
    // One node's callables stay together and in registration order.
    auto x1 = std::find(all.begin(), all.end(), "x1");
    ASSERT_NE(x1, all.end());
    ASSERT_NE(x1 + 1, all.end());
    EXPECT_EQ(*(x1 + 1), "x2");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"deep", "parent", "x1", "x2", "y"}));

    r.calls.clear();
    // Firing a child reaches that child and its descendants, but never the parent or the sibling.
    eh.event(eh.create("NewDataEvent.XNewSample"));
    std::sort(r.calls.begin(), r.calls.end());
    EXPECT_EQ(r.calls, (std::vector<std::string>{"deep", "x1", "x2"}));

    r.calls.clear();
    eh.event(eh.create("NewDataEvent.YNewSample"));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"y"}));
}

TEST(EventHandler, DeliveryIsSynchronousAndDepthFirst) {
    EventHandler eh;
    std::vector<std::string> calls;
    EventHandle inner = eh.create("Inner");
    EventHandle outer = eh.create("Outer");
    // The first Outer callback fires Inner in the middle of its own run.
    eh.register_("Outer", Callback("first", nullptr, [&](const Args&) {
                     calls.push_back("outer1");
                     eh.event(inner);
                     calls.push_back("outer1-end");
                 }));
    eh.register_("Outer", Callback::onFire("second", nullptr, [&] { calls.push_back("outer2"); }));
    eh.register_("Inner", Callback::onFire("inner", nullptr, [&] { calls.push_back("inner"); }));
    eh.event(outer);
    // Inner's callback runs before outer1 returns, and outer2 runs only after that, so a nested
    // firing finishes before the outer node moves on to its next callback.
    EXPECT_EQ(calls, (std::vector<std::string>{"outer1", "inner", "outer1-end", "outer2"}));
}

TEST(EventHandler, PayloadAndFieldArgumentsReachCallbacksUnchanged) {
    EventHandler eh;
    Payload seen;
    FieldChange change;
    int plain = 0;
    eh.register_("XNewSample", Callback::onData("putXdata", nullptr,
                                                   [&](const Payload& p) {
                                                       p.text("xname");
                                                       seen = p;
                                                   }));
    eh.register_("XNewSample", Callback::onFire("count", nullptr, [&] { ++plain; }));
    eh.register_("Field", Callback("field", nullptr, [&](const Args& a) { change = *a.field; }));

    Payload data{{"xname", "H 3.1"}, {"xdata", RealArray{1, 2, 3}}};
    eh.event(eh.create("XNewSample"), data);
    EXPECT_EQ(seen, data);
    EXPECT_EQ(plain, 1);

    // Without a payload, a data callback gets an empty one and its look-ups fail clearly.
    EXPECT_THROW(eh.event(eh.create("XNewSample")), PayloadError);

    int fieldObject = 7;
    // The field object travels as a std::any holding the int pointer, which is why any_cast<int*>
    // recovers the same address.
    eh.event(eh.create("Field"), FieldChange{&fieldObject, "npoints", 12});
    EXPECT_EQ(std::any_cast<int*>(change.field), &fieldObject);
    EXPECT_EQ(change.name, "npoints");
    EXPECT_EQ(change.value, Value(12));
}

TEST(EventHandler, RegistrationDuringDeliveryTakesEffectNextFiring) {
    EventHandler eh;
    Recorder r;
    EventHandle h = eh.create("E");
    bool added = false;
    // During the first firing the adder registers "late" and removes "victim". The flag keeps this
    // from happening twice.
    eh.register_("E", Callback("adder", &r, [&](const Args&) {
                     r.calls.push_back("adder");
                     if (!added) {
                         added = true;
                         eh.register_("E", r.cb("late"));
                         eh.unregister("E", r.cb("victim"));
                     }
                 }));
    eh.register_("E", r.cb("victim"));
    eh.event(h);
    // The victim still runs and late does not, so a firing walks the callback list as it stood
    // when the firing began.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"adder", "victim"}));
    r.calls.clear();
    eh.event(h);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"adder", "late"}));
}

TEST(EventHandler, DuplicateRegistrationAndUnregisterIdentity) {
    EventHandler eh;
    Recorder r, other;
    EventHandle h = eh.create("E");
    eh.register_("E", r.cb("f"), "me");
    // Duplicate registrations are kept, so f runs twice per firing.
    eh.register_("E", r.cb("f"), "me");
    eh.register_("E", r.cb("g"));
    // Same callback name, different owner: a separate registration that the later unregister calls
    // leave alone.
    eh.register_("E", other.cb("f"), "me");
    eh.event(h);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"f", "f", "g"}));
    EXPECT_EQ(other.calls.size(), 1u);

    // A different identifier, or none, removes nothing.
    eh.unregister("E", r.cb("f"), "someone");
    eh.unregister("E", r.cb("f"));
    // Neither does the same name of another owner's callback, nor an unknown name.
    eh.unregister("E", Callback("f", &eh));
    eh.unregister("Nowhere", r.cb("f"), "me");
    // Still four registrations. getfullevents shows that unregistering on an unknown name does not
    // create a node.
    EXPECT_EQ(eh.callbacks(h)->size(), 4u);
    EXPECT_EQ(eh.getfullevents(), (std::vector<std::string>{"E"}));

    // The same callback of the same owner with the same identifier: both registrations go.
    eh.unregister("E", Callback("f", &r), "me");
    r.calls.clear();
    other.calls.clear();
    eh.event(h);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"g"}));
    EXPECT_EQ(other.calls.size(), 1u);

    // A registration without an identifier goes only with a call without one.
    eh.unregister("E", r.cb("g"), "me");
    // Two remain, the other owner's f and g: the identifier "me" does not match g's empty one.
    EXPECT_EQ(eh.callbacks(h)->size(), 2u);
    eh.unregister("E", r.cb("g"));
    EXPECT_EQ(eh.callbacks(h)->size(), 1u);
}

TEST(EventHandler, UnknownHandlesWarnAndCallNothing) {
    EventHandler eh, other;
    Recorder r;
    eh.register_("XNewSample", r.cb("f"));
    OutputCapture out;
    // The four unknown targets are a bare name string, a foreign handle, a default handle and the
    // root. The warning prints each one differently: as given, as str(), as None, and as <Event>.
    eh.event("XNewSample");
    eh.event(other.create("XNewSample"));
    eh.event(EventHandle{});
    eh.event(eh.rootevent());
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(out.lines(), (std::vector<std::string>{
                               "Warning: missing event  XNewSample",
                               "Warning: missing event  <Event XNewSample>",
                               "Warning: missing event  None",
                               "Warning: missing event  <Event>"}));

    // An event nobody listens to has an empty entry and fires silently.
    out.clear();
    // A created node without callbacks fires with no output.
    eh.event(eh.create("Quiet"));
    EXPECT_TRUE(out.lines().empty());
}

TEST(EventHandler, RegisteredOnlyEventFiresAndDumpsAsSuch) {
    EventHandler eh;
    Recorder r;
    // register_ alone creates the node. It fires normally and dumps as registered-only.
    EventHandle h = eh.register_("XNewSample", r.cb("putXdata"));
    eh.event(h);
    EXPECT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(eh.dumptostr("XNewSample"), "XNewSample: (<ONLY REGISTERED>)\n   putXdata\n");
}

TEST(EventHandler, DumpText) {
    EventHandler eh;
    Recorder r;
    eh.create("XNewSample");
    eh.register_("XNewSample", r.cb("putXdata"));
    // The dump is a header line with the creator, then each callback indented three spaces.
    EXPECT_EQ(eh.dumptostr("XNewSample"),
              "XNewSample: (creator not specified)\n   putXdata\n");

    // A non-empty registrant identifier and restriction are appended in parentheses, and empty
    // strings print nothing, as third shows.
    eh.register_("XNewSample", r.cb("other"), "graph", "page1");
    eh.register_("XNewSample", r.cb("third"), "", "");
    eh.create("XNewSample", "SpecFileWidget");
    EXPECT_EQ(eh.dumptostr("XNewSample"),
              "XNewSample: (created by SpecFileWidget)\n"
              "   putXdata\n"
              "   other (reg by: graph) (only: page1)\n"
              "   third\n");
    // Passing false leaves out the callback lines.
    EXPECT_EQ(eh.dumptostr("XNewSample", false), "XNewSample: (created by SpecFileWidget)\n");
    // A later create without an identifier forgets the creator.
    eh.create("XNewSample");
    EXPECT_EQ(eh.dumptostr("XNewSample", false), "XNewSample: (creator not specified)\n");

    EXPECT_EQ(eh.dumptostr("Nothing"), "Nothing: undefined\n");

    // Ancestors made along the way are registered-only and have no callbacks.
    eh.create("a.b.c", "me");
    EXPECT_EQ(eh.dumptostr("a"), "a: (<ONLY REGISTERED>)\n");
    EXPECT_EQ(eh.dumptostr("a.b"), "a.b: (<ONLY REGISTERED>)\n");
    EXPECT_EQ(eh.dumptostr("a.b.c"), "a.b.c: (created by me)\n");
    // The full dump is the four per-node dumps joined in this order.
    EXPECT_EQ(eh.dumpalltostr(), eh.dumptostr("XNewSample") + eh.dumptostr("a") +
                                     eh.dumptostr("a.b") + eh.dumptostr("a.b.c"));
}

TEST(EventHandler, GeteventsGivesTheNameTree) {
    EventHandler eh;
    eh.create("NewDataEvent.YNewSample");
    eh.create("NewDataEvent.XNewSample");
    eh.create("RestartEvent");
    // getevents builds a tree of short names under the root. Children are sorted before comparing
    // because their order is not fixed, while the top-level order is compared as returned.
    auto tree = eh.getevents();
    for (auto& t : tree)
        std::sort(t.children.begin(), t.children.end(),
                  [](const EventTree& a, const EventTree& b) { return a.name < b.name; });
    EXPECT_EQ(tree, (std::vector<EventTree>{
                        {"NewDataEvent", {{"XNewSample", {}}, {"YNewSample", {}}}},
                        {"RestartEvent", {}}}));
    // events() is keyed by short name, so "XNewSample" maps to the nested node's handle.
    EXPECT_EQ(eh.events().at("XNewSample"), eh.create("NewDataEvent.XNewSample"));
}

TEST(EventHandler, FailingCallbackEndsTheDelivery) {
    EventHandler eh;
    Recorder r;
    eh.register_("E", r.cb("before"));
    eh.register_("E", Callback::onFire("boom", nullptr, [] { throw std::runtime_error("boom"); }));
    eh.register_("E", r.cb("after"));
    // The exception leaves event, and the callbacks registered after the failing one on that node
    // are not called.
    EXPECT_THROW(eh.event(eh.create("E")), std::runtime_error);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"before"}));
}

}  // namespace
}  // namespace quarvel
