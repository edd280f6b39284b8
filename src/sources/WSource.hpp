#pragma once
// The source manager: one tab per open source (a SPEC data file, or a SPEC version's shared
// memory), the selected source, and the navigation commands and source questions forwarded
// to the selected source's page.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "events/EventHandler.hpp"
#include "sources/SpecWidget.hpp"
#include "tk/Window.hpp"

namespace quarvel {

namespace tk {
class Tabset;
}

class WSource : public tk::Frame {
public:
    WSource(const tk::Window& master, EventHandler& eventhandler, ScanInfoConfigure scaninfo_widget_configure,
            const tk::Options& options = {});
    ~WSource() override;

    // Opens (or re-selects) a SPEC data file; scanno is the 0-based position of the scan to
    // show first, negative for the last.
    void openfile(const std::string& filename, int scanno = -1);
    // Opens (or re-selects) the shared memory of a SPEC version through makeSpecPage.
    void openspec(const std::string& spec, const std::optional<std::string>& shm = std::nullopt);
    void close();
    // What the selected source's page shows; null without a source.
    SourcePage* sourcePage() const;
    // The same by option name (see SourcePage.hpp); none without a source.
    ConfValue getconf(const std::string& option);
    void next();
    void prev();
    void last();
    void mark();
    void extract();
    void reset();

    // Builds the page of a SPEC version (parent: the tab set): a ShmSelect unless replaced
    // (tests put a page of their own; an empty one makes openspec stop after its checks).
    using SpecPageFactory = std::function<std::unique_ptr<SPSSelect>(
        const tk::Window& parent, WSource& owner, const std::string& spec, const std::optional<std::string>& shm)>;
    SpecPageFactory makeSpecPage;

    const std::optional<std::string>& selected_src() const { return selected_src_; }
    const std::optional<std::string>& spec() const { return spec_; }
    const std::optional<std::string>& shm() const { return shm_; }
    std::vector<std::string> sources() const;
    SPSSelect* page(const std::string& name) const;
    tk::Tabset* tabset() const { return tabset_.get(); }
    // The source whose tab is at this index of the tab set.
    std::optional<std::string> sourceAt(int tabindex) const;
    // Multiple selection: the page of the tab under (x, y) adds its curves to the graph.
    void addToGraph(int x, int y);

    EventHandler& eh() { return eh_; }
    const ScanInfoConfigure& scaninfo_widget_configure() const { return scaninfo_widget_configure_; }

private:
    struct Source {
        std::string name;
        std::string tab;  // internal tab name
        std::unique_ptr<SPSSelect> page;
    };
    void maketabset();
    void errorCleanup();
    void addSource(const std::string& name, const std::string& text, std::unique_ptr<SPSSelect> page);
    void invoke(const std::string& name);
    void selectSource(const std::string& name);
    Source* find(const std::string& name);
    const Source* find(const std::string& name) const;
    SPSSelect* selectedPage() const;
    void error(const std::string& text);

    EventHandler& eh_;
    ScanInfoConfigure scaninfo_widget_configure_;
    std::unique_ptr<tk::Tabset> tabset_;
    std::vector<Source> sources_;
    std::optional<std::string> selected_src_;
    std::optional<std::string> spec_, shm_;
    std::optional<std::string> fresh_;  // the file page built by the running openfile
    unsigned serial_ = 0;
};

}  // namespace quarvel
