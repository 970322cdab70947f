// SPDX-License-Identifier: GPL-3.0-or-later
// KW::LayoutFromXML: reads layout files into layouts.
//
// A layout file is an engine XML file (plain or protected, preprocessed,
// with conditional sections) in which every element carries its argument in
// "value" and names things in "id". The reader keeps a small cursor (the
// item, animation, animation item, branch and key the next element applies
// to); elements it does not know or that stand outside their context are
// ignored, so any file a modder writes loads as far as it makes sense.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/SimpleXML.h"
#include "foundation/TString.h"
#include "layout/LayoutEvents.h"
#include "layout/LayoutValues.h"
#include "layout/LayoutVariable.h"

namespace KW {

class Layout;
class Layout_Animation;
class Layout_AnimationItem;
class LayoutBranch;
class LayoutBranchSet;
class Layout_Item;
class Layout_Key;

// What one layout file may make, counted in bytes of the objects its
// elements create (items, animations, animation items, branches, keys,
// events, assignments, vertices): every file may make
// kLayoutMinObjectBytes, a larger one kLayoutObjectBytesPerSourceByte for
// each byte of its source (after includes), and none more than
// kLayoutMaxObjectBytes. The game's largest layout makes about 250 KiB of
// objects from 32 KiB of source; a few hundred bytes of runaway macros used
// to make 100,000 animation items. What a file holds past its budget is
// ignored, as if the file ended there.
constexpr size_t kLayoutMinObjectBytes = size_t(1) << 20;
constexpr size_t kLayoutObjectBytesPerSourceByte = 16;
constexpr size_t kLayoutMaxObjectBytes = size_t(32) << 20;

class LayoutFromXML : public SimpleXML {
public:
    LayoutFromXML();

    // Reads, decodes and parses the file at `path` into the layout. False
    // (layout reset and empty) for a null path or a file that is missing,
    // empty or unreadable; false with the layout untouched when protected
    // text does not decode. error() tells why.
    bool Load(Layout& layout, const char* path, bool select_main);
    // Preprocesses `text` in place and parses it into the layout, which is
    // emptied first. Compiles unless the file says otherwise; with
    // select_main, "main" (or the first animation) becomes the next one.
    bool LoadFromString(Layout& layout, TString& text, bool select_main);

    // Caps the text the preprocessor may make of a file (0, the default: the
    // product's cap); harnesses that feed thousands of small inputs a second
    // pass a lower one so runaway macros stop early.
    void SetMaxTextLength(unsigned length) { max_text_length = length; }

    // One-shot forms for callers without a loader of their own. A file that
    // fails to load is told on the log (once per file and reason).
    static bool Load(Layout* layout, const char* path, bool select_main);
    static bool LoadFromString(Layout* layout, TString& text, bool select_main);

    bool DoStartElement(const TString& name, const StringPairs& attributes) override;
    bool DoEndElement(const TString& name) override;

    // The open branch, created (unconditional, implicit) when there is none.
    LayoutBranch* NeedsIfSection();
    void AddEvent(LayoutEventID id, const TString& variable, const TString& value, const TString* name);
    void AddEventSound(LayoutEventID id, const TString& value);

private:
    void ResetState();
    bool LayoutElement(uint32_t tag, const StringPairs& a, const TString& value);
    bool ItemElement(uint32_t tag, const StringPairs& a, const TString& value);
    bool PropertyElement(uint32_t tag, const TString& value);
    bool AnimationElement(uint32_t tag, const StringPairs& a, const TString& value);
    bool BranchElement(uint32_t tag, const StringPairs& a, const TString& value);
    bool KeyElement(uint32_t tag, const StringPairs& a, const TString& value);
    bool EventElement(uint32_t tag, const StringPairs& a, const TString& value);
    void OpenBranch(const TString& variable, const TString& text, LayoutComparison comparison);
    void CloseBranch();
    void EndItem();
    // Takes bytes from the file's object budget; false (and the rest of the
    // file is ignored) when it cannot pay.
    bool Afford(size_t bytes);
    static size_t EventBytes(const TString& variable, const TString& value, const TString* name);
    size_t BranchBytes() const;

    Layout* layout = nullptr;
    Layout_Item* item = nullptr;
    Layout_Item* group = nullptr;
    Layout_Animation* animation = nullptr;
    Layout_AnimationItem* animation_item = nullptr;
    LayoutBranch* branch = nullptr;
    Layout_Key* key = nullptr;
    Layout_Values* values = nullptr;
    LayoutBranchSet* sections = nullptr;
    bool implicit_branch = false;
    // Depth of the open branch, and branch elements ignored (too deep or
    // out of place) whose end tags must not close an open branch.
    int branch_depth = 0;
    int ignored_branches = 0;
    bool compile = true;
    uint32_t interpolation;
    Layout_Vertex vertex;
    float global_offset[3] = {0, 0, 0};
    float vertex_offset[3] = {0, 0, 0};
    float uv_scale[2] = {1, 1};
    unsigned max_text_length = 0;
    size_t object_budget = 0;
    bool budget_spent = false;
};

}  // namespace KW
