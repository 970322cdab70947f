// SPDX-License-Identifier: GPL-3.0-or-later
// Data-file throughput against well-known libraries run on the same input in
// the same process: the XML reader against expat on a 1 MB layout-like
// document, and Comprex against zlib level 1 on the same XML. Compare the
// bytes_per_second columns; the Comprex/zlib benchmarks also report the
// packed size as a ratio of the input ("ratio"). The preprocessor expands
// a macro-built menu to 256 KiB and to 2 MiB, against the XML reader over
// the expanded text: about equal bytes_per_second at both sizes is a linear
// expansion.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/Comprex.h"
#include "data/Preprocess.h"
#include "data/SimpleXML.h"

namespace {

// A layout file as the menus use them: nested items with many attributes,
// animation keys, a conditional section and some text.
const std::string& LayoutDocument() {
    static const std::string doc = [] {
        std::string s = "<?xml version=\"1.0\"?>\n<layout name=\"bench\" width=\"1024\" height=\"768\">\n";
        char line[512];
        for (int i = 0; s.size() < 1000000; ++i) {
            snprintf(line, sizeof line,
                     "  <item name=\"button%d\" type=\"image\" x=\"%d\" y=\"%d\" w=\"180\" h=\"48\" "
                     "image=\"ui_button\" color=\"#ffcc%02x\" visible=\"1\" onclick=\"SetVar(sel,%d)\">\n"
                     "    <anim name=\"in\" loop=\"0\"><key t=\"0\" alpha=\"0\"/><key t=\"0.25\" alpha=\"1\" "
                     "ease=\"out\"/></anim>\n"
                     "    <os value=\"linux\"><text font=\"menu\" size=\"24\">Play &amp; win %d</text></os>\n"
                     "  </item>\n",
                     i, (i * 37) % 1024, (i * 53) % 768, i % 256, i, i);
            s += line;
        }
        s += "</layout>\n";
        return s;
    }();
    return doc;
}

class CountingReader : public KW::SimpleXML {
public:
    bool DoStartElement(const KW::TString&, const KW::StringPairs& attributes) override {
        elements += 1 + attributes.Count();
        return true;
    }
    bool DoEndElement(const KW::TString&) override { return true; }
    bool DoText(const KW::TString& text) override {
        elements += text.Length() > 0;
        return true;
    }
    uint64_t elements = 0;
};

void BM_SimpleXML_Parse(benchmark::State& state) {
    const std::string& doc = LayoutDocument();
    for (auto _ : state) {
        CountingReader reader;
        reader.Parse(doc.c_str());
        benchmark::DoNotOptimize(reader.elements);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_SimpleXML_Parse)->Unit(benchmark::kMillisecond);

void XMLCALL ExpatStart(void* data, const XML_Char*, const XML_Char** attributes) {
    uint64_t& count = *static_cast<uint64_t*>(data);
    ++count;
    for (const XML_Char** a = attributes; *a; a += 2) ++count;
}
void XMLCALL ExpatEnd(void*, const XML_Char*) {}
void XMLCALL ExpatText(void* data, const XML_Char*, int len) { *static_cast<uint64_t*>(data) += len > 0; }

void BM_Expat_Parse(benchmark::State& state) {
    const std::string& doc = LayoutDocument();
    for (auto _ : state) {
        uint64_t count = 0;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &count);
        XML_SetElementHandler(parser, ExpatStart, ExpatEnd);
        XML_SetCharacterDataHandler(parser, ExpatText);
        if (XML_Parse(parser, doc.data(), int(doc.size()), 1) != XML_STATUS_OK) state.SkipWithError("expat failed");
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_Expat_Parse)->Unit(benchmark::kMillisecond);

void BM_Comprex_Pack(benchmark::State& state) {
    const std::string& doc = LayoutDocument();
    std::vector<unsigned char> out(doc.size());
    unsigned packed = 0;
    for (auto _ : state) {
        packed = KW::Comprex::Pack(doc.data(), out.data(), unsigned(doc.size()));
        benchmark::DoNotOptimize(packed);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
    state.counters["ratio"] = double(packed) / double(doc.size());
}
BENCHMARK(BM_Comprex_Pack)->Unit(benchmark::kMillisecond);

void BM_Comprex_Unpack(benchmark::State& state) {
    const std::string& doc = LayoutDocument();
    std::vector<unsigned char> packed(doc.size()), out(doc.size());
    unsigned n = KW::Comprex::Pack(doc.data(), packed.data(), unsigned(doc.size()));
    for (auto _ : state) {
        unsigned got = KW::Comprex::Unpack(packed.data(), out.data(), n, unsigned(doc.size()));
        if (got != doc.size()) state.SkipWithError("short unpack");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_Comprex_Unpack)->Unit(benchmark::kMillisecond);

void BM_Zlib1_Pack(benchmark::State& state) {
    const std::string& doc = LayoutDocument();
    std::vector<unsigned char> out(compressBound(uLong(doc.size())));
    uLongf packed = 0;
    for (auto _ : state) {
        packed = uLongf(out.size());
        if (compress2(out.data(), &packed, reinterpret_cast<const Bytef*>(doc.data()), uLong(doc.size()), 1) != Z_OK)
            state.SkipWithError("zlib failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
    state.counters["ratio"] = double(packed) / double(doc.size());
}
BENCHMARK(BM_Zlib1_Pack)->Unit(benchmark::kMillisecond);

void BM_Zlib1_Unpack(benchmark::State& state) {
    const std::string& doc = LayoutDocument();
    std::vector<unsigned char> packed(compressBound(uLong(doc.size()))), out(doc.size());
    uLongf n = uLongf(packed.size());
    compress2(packed.data(), &n, reinterpret_cast<const Bytef*>(doc.data()), uLong(doc.size()), 1);
    for (auto _ : state) {
        uLongf got = uLongf(out.size());
        if (uncompress(out.data(), &got, packed.data(), n) != Z_OK || got != doc.size())
            state.SkipWithError("zlib failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(doc.size()));
}
BENCHMARK(BM_Zlib1_Unpack)->Unit(benchmark::kMillisecond);

// A menu as the layouts build them: a few macros with arguments and serial
// numbers, one nested in another, used between runs of plain text until the
// expansion reaches `size` bytes (about).
std::string MacroMenu(size_t size) {
    std::string s =
        "#define BUTTON <item id=\"b$#defnr\"><picture value=\"$0\"/><position value=\"$1,$2\"/>"
        "<text value=\"%$0\"/></item>#enddef\n"
        "#define ROW BUTTON('play', 10, 20)\n<!-- a row of the menu -->\nBUTTON(options,$0,40)#enddef\n"
        "<layout_file>\n";
    const std::string use = "ROW(5)\n<item id=\"plain\"><size value=\"100,50\"/></item>\n";
    const size_t per_use = 260;  // what one use expands to, about
    for (size_t n = 0; n < size; n += per_use) s += use;
    return s + "</layout_file>\n";
}

void BM_Preprocess_Expand(benchmark::State& state) {
    const std::string doc = MacroMenu(size_t(state.range(0)));
    KW::TString text;
    size_t expanded = 0;
    for (auto _ : state) {
        text.Assign(doc.data(), uint32_t(doc.size()));
        KW::PreprocessString(text);
        expanded = size_t(text.Length());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(expanded));
}
BENCHMARK(BM_Preprocess_Expand)->Arg(256 << 10)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

// The baseline: the XML reader over the expanded text, which every
// preprocessed file goes through next.
void BM_Preprocess_ParseExpanded(benchmark::State& state) {
    KW::TString text(MacroMenu(size_t(state.range(0))).c_str());
    KW::PreprocessString(text);
    for (auto _ : state) {
        CountingReader reader;
        reader.Parse(text.c_str());
        benchmark::DoNotOptimize(reader.elements);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.Length()));
}
BENCHMARK(BM_Preprocess_ParseExpanded)->Arg(256 << 10)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
