// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a layout file against reading its bytes: a 200-item menu layout
// (declarations, one animation with keys, branches and events per item) is
// loaded and compiled into a layout, and the same bytes are parsed by the
// XML reader with handlers that do nothing. Compare the time columns: the
// ratio is what building the model costs on top of reading the XML.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "data/SimpleXML.h"
#include "layout/Layout.h"

namespace {

constexpr int kItems = 200;

const std::string& MenuLayout() {
    static const std::string doc = [] {
        std::string s = "<layout_file>\n<layout value=\"bench\"/><coords value=\"0,0,480,320\"/><overscan/>\n";
        char line[1024];
        for (int i = 0; i < kItems; ++i) {
            snprintf(line, sizeof line,
                     "<item id=\"button%d\"><picture value=\"white\"/><size value=\"120,24\"/><center_anchor/>"
                     "<position value=\"%d,%d\"/><color value=\"#ffcc%02xff\"/><alpha value=\"1\"/>"
                     "<text value=\"Button %d\"/><halign value=\"center\"/></item>\n",
                     i, (i * 37) % 480, (i * 53) % 320, i % 256, i);
            s += line;
        }
        s += "<animation id=\"main\"><start_delay value=\"0.1\"/>\n";
        for (int i = 0; i < kItems; ++i) {
            snprintf(line, sizeof line,
                     "<item value=\"button%d\"><on_click id=\"button%d_click\" value=\"1\"/>"
                     "<key value=\"0\"><alpha value=\"0\"/><scale value=\"0.5\"/></key>"
                     "<key value=\"0.25\"><alpha value=\"1\"/><scale value=\"1\"/></key>"
                     "<if id=\"selected\" value=\"%d\"><key value=\"0\"><scale value=\"1.2\"/></key></if>"
                     "</item>\n",
                     i, i, i);
            s += line;
        }
        s += "</animation>\n</layout_file>\n";
        return s;
    }();
    return doc;
}

class NullReader : public KW::SimpleXML {
public:
    bool DoStartElement(const KW::TString&, const KW::StringPairs&) override { return true; }
    bool DoEndElement(const KW::TString&) override { return true; }
    bool DoText(const KW::TString&) override { return true; }
};

void BM_LayoutLoadCompile(benchmark::State& state) {
    const std::string& doc = MenuLayout();
    for (auto _ : state) {
        KW::Layout layout(nullptr, nullptr, nullptr);
        KW::TString text(doc.c_str(), uint32_t(doc.size()));
        bool loaded = KW::LayoutFromXML::LoadFromString(&layout, text, true);
        benchmark::DoNotOptimize(loaded);
        if (layout.ItemCount() != kItems) state.SkipWithError("the layout did not load whole");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_LayoutLoadCompile)->Unit(benchmark::kMicrosecond);

// The baseline: the same bytes, copied the same way, through the reader.
void BM_SimpleXMLSameBytes(benchmark::State& state) {
    const std::string& doc = MenuLayout();
    for (auto _ : state) {
        KW::TString text(doc.c_str(), uint32_t(doc.size()));
        NullReader reader;
        benchmark::DoNotOptimize(reader.Parse(text.c_str()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_SimpleXMLSameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
