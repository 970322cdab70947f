// SPDX-License-Identifier: GPL-3.0-or-later
// The XML reader over arbitrary bytes, with a reader that follows the
// conditional sections as the engine's file readers do.
#include <cstddef>
#include <cstdint>

#include "data/SimpleXML.h"
#include "foundation/Hash.h"

namespace {

class SectionReader : public KW::SimpleXML {
public:
    bool DoStartElement(const KW::TString& name, const KW::StringPairs& attributes) override {
        CheckForOSTagStart(KW::GenerateHashFromString(name.c_str()), attributes.ValueByNameI("value", 5));
        if (ConditionEnabled()) elements += attributes.Count() + 1;
        return true;
    }
    bool DoEndElement(const KW::TString& name) override {
        CheckForOSTagEnd(KW::GenerateHashFromString(name.c_str()));
        return true;
    }
    bool DoText(const KW::TString& text) override {
        bytes += unsigned(text.Length());
        return true;
    }
    unsigned elements = 0, bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KW::TString text(reinterpret_cast<const char*>(data), uint32_t(size));
    SectionReader reader;
    reader.keep_whitespace = size > 0 && (data[0] & 1);
    reader.Parse(text.c_str());
    reader.Free();
    reader.Parse(text.c_str());
    return 0;
}
