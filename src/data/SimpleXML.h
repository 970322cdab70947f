// SPDX-License-Identifier: GPL-3.0-or-later
// KW::SimpleXML: the engine's event-driven reader for its own XML files.
//
// A reader derives from SimpleXML, overrides the handlers and calls Parse with
// the whole document (already decrypted and preprocessed). The parser takes a
// fixed subset of XML one byte at a time, never reports a syntax error and
// tolerates malformed input: data authors get "something sensible" rather
// than an error dialog.
//
// Conditional sections: elements named "os" (and a negated twin) carry a
// condition on the platform, the screen, the network or a setting in their
// "value" attribute. A reader that supports them calls CheckForOSTagStart /
// CheckForOSTagEnd for every tag and skips content while ConditionEnabled()
// is false.
#pragma once

#include <cstdint>

#include "foundation/Array.h"
#include "foundation/StringPairs.h"
#include "foundation/TString.h"

namespace KW {

enum SimpleXML_State : uint32_t {
    SimpleXML_Content = 0,
    SimpleXML_Entity = 1,
    SimpleXML_TagName = 2,
    SimpleXML_EndTagName = 3,
    SimpleXML_TagOpen = 4,
    SimpleXML_AttributeName = 5,
    SimpleXML_AfterAttributeName = 6,
    SimpleXML_BeforeValue = 7,
    SimpleXML_AttributeValue = 8,
    SimpleXML_InsideTag = 9,
    SimpleXML_EmptyElementEnd = 10,
    SimpleXML_Comment = 11,
    SimpleXML_Done = 12,
    SimpleXML_Declaration = 13,
    SimpleXML_Prolog = 14,
    SimpleXML_CData = 15,
};

// Tag and term hashes of the conditional sections. Only the hashes of the
// negated section tag, the section-less tag and the old-card term are known
// to the engine; data files spell them, the engine never needs to.
constexpr uint32_t kXMLTagSection = 0x3ADCA8E5u;         // "os"
constexpr uint32_t kXMLTagSectionNegated = 0x7B2B6207u;
constexpr uint32_t kXMLTagNoSection = 0x289E0574u;
constexpr uint32_t kXMLTermOldGfxCard = 0xF2DB5BDBu;

// Screen and platform facts the conditions ask about. Layers above the data
// files answer them (the game manager the screen, the network and the score
// service, the settings their values); until they do, the defaults describe
// the standard 1024 x 768 landscape window.
struct SimpleXML_ConditionHooks {
    int (*best_aspect_ratio)() = nullptr;     // DetermineBestMatchingAspectRatio
    int (*common_screen_size)() = nullptr;    // DetermineCommonScreenSize
    int (*screen_largest_size)() = nullptr;
    bool (*online_scores)() = nullptr;        // leaderboards connected online
    bool (*internet_available)() = nullptr;
    bool (*setting_is_true)(const char* name) = nullptr;
};

// Platform facts used by the conditions (240 dpi, no old graphics card).
extern int screen_dpi;
extern bool old_gfx_card;

class SimpleXML {
public:
    SimpleXML();
    virtual ~SimpleXML();
    SimpleXML(const SimpleXML&) = delete;
    SimpleXML& operator=(const SimpleXML&) = delete;

    virtual bool DoStartDocument() { return true; }
    virtual bool DoEndDocument() { return true; }
    virtual bool DoStartElement(const TString& name, const StringPairs& attributes);
    virtual bool DoEndElement(const TString& name);
    virtual bool DoText(const TString& text);

    // Parses a whole NUL-terminated document. False only for a null text.
    virtual bool Parse(const char* text);
    // Releases every buffer the parser holds.
    virtual void Free();

    // The "value" attribute of the element being reported, or "".
    const TString& GetValueAttribute() const;

    // Index of the first non-null name equal to `name` ignoring case, or count.
    int TranslateTag(const char* name, const char* const* names, int count) const;
    // Index of the first hash equal to the case-insensitive hash of the first
    // eight characters of `name`; count if none, 0 when count is not positive.
    int TranslateTag(const char* name, const unsigned* hashes, int count) const;
    int TranslateTag(const TString& name, const char* const* names, int count) const {
        return TranslateTag(name.c_str(), names, count);
    }
    int TranslateTag(const TString& name, const unsigned* hashes, int count) const {
        return TranslateTag(name.c_str(), hashes, count);
    }

    // Conditional sections. Start: for a section tag opens a section and
    // returns true; for any other tag returns whether it is the section-less
    // tag. End: closes a section for a section tag (true), else false.
    bool CheckForOSTagStart(unsigned tagHash, const TString& condition);
    bool CheckForOSTagEnd(unsigned tagHash);
    // The value of one term (without its "!"), hashed and as written.
    bool GetOSValueResult(unsigned termHash, const TString& term) const;
    // Evaluates a whole condition ("aros|internet", "!desktop&hdpi") from left
    // to right without precedence.
    bool EvaluateCondition(const TString& condition);
    // Whether content at the current nesting of sections is enabled.
    bool ConditionEnabled() const;
    int ConditionDepth() const { return condition_depth; }

    int Line() const { return line; }
    int Column() const { return column; }
    int Depth() const { return depth; }

    // Why the last load of a reader built on this one failed ("" after a
    // success); its Fail records it.
    const char* error() const { return error_buffer; }

    bool keep_whitespace = false;

    static void SetConditionHooks(const SimpleXML_ConditionHooks& hooks);
    static const SimpleXML_ConditionHooks& ConditionHooks();

    static constexpr int kMaxConditionDepth = 8;

protected:
    const StringPairs& Attributes() const { return attributes; }
    // Records the reason of a failed load and returns false.
    bool Fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void ClearError() { error_buffer[0] = 0; }

private:
    void Reset();
    void Push(SimpleXML_State s) { state_stack.Add(s); }
    SimpleXML_State Pop();
    void Step(char c);
    void StepTagName(char c);
    void StepAttributeValue(char c);
    void StepEmptyElementEnd();
    void StepEndTag();
    void DecodeEntity();
    void StartElement();
    void ClearElement();

    ValueArray<SimpleXML_State> state_stack;
    SimpleXML_State state = SimpleXML_Prolog;
    int32_t depth = 0;
    int32_t line = 0;
    int32_t column = 0;
    bool last_was_cr = false;
    bool finished = false;
    char error_buffer[256] = {};
    TString entity_name;
    TString tag_name;
    TString entity;
    TString attribute_name;
    TString attribute_value;
    char quote = '"';
    TString buffer;
    StringPairs attributes;
    // Entry 0 is a sentinel that is always true.
    bool condition_stack[kMaxConditionDepth + 1];
    int32_t condition_depth = 0;
    TString term;
};

}  // namespace KW
