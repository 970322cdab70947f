// SPDX-License-Identifier: GPL-3.0-or-later
#include "data/SimpleXML.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/Hash.h"

namespace KW {

// The default of 240 falls in the hdpi band of GetOSValueResult (201 to 260), so until the
// platform stores its real density only "hdpi" of the four density terms is true.
int screen_dpi = 240;
bool old_gfx_card = false;

namespace {

// Shared by every reader in the program; SetConditionHooks copies a new set over it. Each hook
// left null gives the fixed fallback answer in GetOSValueResult.
SimpleXML_ConditionHooks installed_hooks;

// Only space and tab separate the name, attributes and values inside a tag.
bool IsTagSpace(char c) { return c == ' ' || c == '\t'; }

bool EndsWith(const TString& s, const char* tail) {
    int n = int(strlen(tail));
    return s.Length() >= n && memcmp(s.c_str() + s.Length() - n, tail, size_t(n)) == 0;
}

// '&' and '+' join terms with "and", ',' and '|' with "or" (see EvaluateCondition).
bool IsConditionSeparator(char c) { return c == '&' || c == '+' || c == ',' || c == '|'; }

}  // namespace

// Every level starts enabled; CheckForOSTagStart overwrites a level each time a section opens at
// it, and Reset leaves the entries alone.
SimpleXML::SimpleXML() {
    condition_stack[0] = true;
    for (int i = 1; i <= kMaxConditionDepth; ++i) condition_stack[i] = true;
}

SimpleXML::~SimpleXML() = default;

bool SimpleXML::DoStartElement(const TString&, const StringPairs&) { return true; }
bool SimpleXML::DoEndElement(const TString&) { return true; }
bool SimpleXML::DoText(const TString&) { return true; }

void SimpleXML::SetConditionHooks(const SimpleXML_ConditionHooks& hooks) { installed_hooks = hooks; }
const SimpleXML_ConditionHooks& SimpleXML::ConditionHooks() { return installed_hooks; }

// Unlike Reset, which only empties the strings for the next Parse, this assigns fresh empty
// strings to every working buffer and drops the state stack, so the reader holds nothing between
// documents.
void SimpleXML::Free() {
    state_stack.Clear();
    attributes.Clear();
    entity_name = TString();
    tag_name = TString();
    entity = TString();
    attribute_name = TString();
    attribute_value = TString();
    buffer = TString();
    term = TString();
}

// Called at the start of every Parse, so one reader can parse many documents; keep_whitespace, the
// condition flags and the recorded error are kept.
void SimpleXML::Reset() {
    state_stack.ResetCount();
    state = SimpleXML_Prolog;
    depth = 0;
    line = 0;
    column = 0;
    last_was_cr = false;
    finished = false;
    condition_depth = 0;
    entity_name.Clear();
    tag_name.Clear();
    entity.Clear();
    attribute_name.Clear();
    attribute_value.Clear();
    buffer.Clear();
    attributes.Clear();
    quote = '"';
}

// An empty stack yields content, so a stray end tag or declaration returns the parser to reading
// text instead of failing.
SimpleXML_State SimpleXML::Pop() {
    uint32_t n = state_stack.Count();
    if (n == 0) return SimpleXML_Content;
    return state_stack.Detach(n - 1);
}

const TString& SimpleXML::GetValueAttribute() const { return attributes.ValueByNameI("value"); }

bool SimpleXML::Fail(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vsnprintf(error_buffer, sizeof error_buffer, fmt, args);
    va_end(args);
    return false;
}

bool SimpleXML::Parse(const char* text) {
    Reset();
    if (!text) return false;
    line = 1;
    for (const char* p = text; *p && !finished; ++p) {
        char c = *p;
        if (c == '\r') {
            last_was_cr = true;
            line += 1;
            column = 0;
            c = '\n';
        } else if (c == '\n') {
            // The line feed of a CR LF pair was already counted (and handed
            // on) with the carriage return.
            if (last_was_cr) {
                last_was_cr = false;
                continue;
            }
            line += 1;
            column = 0;
        } else {
            last_was_cr = false;
            column += 1;
        }
        Step(c);
        // State Done is only reached when an end tag brings the depth back to 0; finished makes
        // DoEndDocument run once and stops the loop, so anything after the root element is
        // ignored.
        if (state == SimpleXML_Done && !finished) {
            finished = true;
            DoEndDocument();
        }
    }
    return true;
}

void SimpleXML::ClearElement() {
    tag_name.Clear();
    attributes.Clear();
}

void SimpleXML::StartElement() {
    DoStartElement(tag_name, attributes);
}

void SimpleXML::Step(char c) {
    switch (state) {
    case SimpleXML_Prolog:
        if (c == '<') {
            Push(SimpleXML_Content);
            state = SimpleXML_TagOpen;
        }
        break;
    // Text is gathered until the next '<' and reported in one DoText call. In content '&' is plain
    // text; entities are decoded only inside attribute values.
    case SimpleXML_Content:
        if (c == '<') {
            Push(SimpleXML_Content);
            state = SimpleXML_TagOpen;
            if (!buffer.Empty()) {
                DoText(buffer);
                buffer.Clear();
            }
        } else {
            buffer.Append(c);
        }
        break;
    case SimpleXML_TagOpen:
        if (c == '/') {
            // Pop and push again keeps the state to return to after the tag while the end tag name
            // is read.
            Push(Pop());
            state = SimpleXML_EndTagName;
        } else if (c == '?') {
            // A "<?...?>" declaration drops the pushed state; it returns through the Declaration
            // state below.
            Pop();
            state = SimpleXML_Declaration;
        } else {
            // The character after '<' is the first of the name; ClearElement drops the attributes
            // of any earlier element.
            Push(Pop());
            ClearElement();
            state = SimpleXML_TagName;
            buffer.Append(c);
        }
        break;
    case SimpleXML_TagName:
        StepTagName(c);
        break;
    case SimpleXML_InsideTag:
        // Pop restores the state pushed at '<' before the handler runs, so the element's
        // attributes are still filled when DoStartElement sees them.
        if (c == '>') {
            state = Pop();
            StartElement();
            depth += 1;
            ClearElement();
        } else if (c == '/') {
            state = SimpleXML_EmptyElementEnd;
        } else if (!IsTagSpace(c)) {
            state = SimpleXML_AttributeName;
            buffer.Append(c);
        }
        break;
    case SimpleXML_AttributeName:
        if (IsTagSpace(c) || c == '=') {
            attribute_name = buffer;
            buffer.Clear();
            state = c == '=' ? SimpleXML_BeforeValue : SimpleXML_AfterAttributeName;
        } else {
            buffer.Append(c);
        }
        break;
    case SimpleXML_AfterAttributeName:
        // Anything between an attribute name and its '=' is skipped.
        if (c == '=') state = SimpleXML_BeforeValue;
        break;
    case SimpleXML_BeforeValue:
        // A value may be quoted with either quote, and only the same quote closes it; anything
        // before the opening quote is skipped.
        if (c == '"' || c == '\'') {
            quote = c;
            state = SimpleXML_AttributeValue;
        }
        break;
    case SimpleXML_AttributeValue:
        StepAttributeValue(c);
        break;
    case SimpleXML_Entity:
        // The decoded character is appended to the value being read, in the AttributeValue state
        // pushed when '&' was seen.
        if (c == ';') {
            state = Pop();
            DecodeEntity();
        } else {
            entity_name.Append(c);
        }
        break;
    case SimpleXML_EndTagName:
        if (c == '>') StepEndTag();
        else buffer.Append(c);
        break;
    case SimpleXML_EmptyElementEnd:
        StepEmptyElementEnd();
        break;
    case SimpleXML_Comment:
        // The buffer still holds the "!-" seen while the name was read, so "<!-- x -->" has
        // gathered "!- x --" when its '>' arrives and closes there; a '>' not preceded by "--"
        // stays inside the comment.
        if (c == '>' && buffer.Length() > 1 && EndsWith(buffer, "--")) {
            buffer.Clear();
            state = Pop();
        } else {
            buffer.Append(c);
        }
        break;
    case SimpleXML_Declaration:
        if (c == '>') {
            state = Pop();
            // A declaration or DOCTYPE ends back in the prolog when it returns to content, so text
            // between it and the root element is dropped.
            if (state == SimpleXML_Content) state = SimpleXML_Prolog;
        }
        break;
    case SimpleXML_CData:
        // The text of a CDATA section is reported as written, without entity decoding or
        // whitespace changes, minus the "]]" before its '>'.
        if (c == '>' && buffer.Length() > 1 && EndsWith(buffer, "]]")) {
            buffer.SetLength(uint32_t(buffer.Length() - 2));
            DoText(buffer);
            buffer.Clear();
            state = Pop();
        } else {
            buffer.Append(c);
        }
        break;
    case SimpleXML_Done:
        break;
    }
}

// The name is recognised character by character: "<!--", "<![CDATA[" and "<!DOCTYPE" are detected
// the moment their last character arrives, before the name could be complete.
void SimpleXML::StepTagName(char c) {
    if (c == '>') {
        // A tag without attributes never set tag_name; its name is still in the buffer.
        if (tag_name.Empty()) tag_name = buffer;
        buffer.Clear();
        depth += 1;
        StartElement();
        ClearElement();
        state = Pop();
    } else if (c == '/') {
        state = SimpleXML_EmptyElementEnd;
    } else if (c == '-' && buffer == "!-") {
        state = SimpleXML_Comment;
    } else if (c == '[' && buffer == "![CDATA") {
        buffer.Clear();
        state = SimpleXML_CData;
    } else if (c == 'E' && buffer == "!DOCTYP") {
        buffer.Clear();
        state = SimpleXML_Declaration;
    } else if (IsTagSpace(c)) {
        tag_name = buffer;
        buffer.Clear();
        state = SimpleXML_InsideTag;
    } else {
        buffer.Append(c);
    }
}

// Unless keep_whitespace is set, each space, tab or line break in a value becomes one space; runs
// are not collapsed, so a tab followed by a line break gives two spaces.
void SimpleXML::StepAttributeValue(char c) {
    if (c == quote) {
        attribute_value = buffer;
        buffer.Clear();
        attributes.Add(attribute_name, attribute_value);
        state = SimpleXML_InsideTag;
    } else if (!keep_whitespace && (c == ' ' || c == '\n' || c == '\t')) {
        buffer.Append(' ');
    } else if (c == '&') {
        Push(SimpleXML_AttributeValue);
        entity_name.Clear();
        state = SimpleXML_Entity;
    } else {
        buffer.Append(c);
    }
}

// The end tag's name is not matched against the open element; only the depth counts, and the end
// that brings it to 0 finishes the document.
void SimpleXML::StepEndTag() {
    state = Pop();
    tag_name = buffer;
    buffer.Clear();
    depth -= 1;
    // Done is set before DoEndElement, so Parse calls DoEndDocument right after this handler
    // returns.
    if (depth == 0) state = SimpleXML_Done;
    DoEndElement(tag_name);
}

// Receives the character after '/' and does not examine it. The element is reported as a start
// followed at once by an end, and the depth does not change.
void SimpleXML::StepEmptyElementEnd() {
    if (tag_name.Empty()) tag_name = buffer;
    DoStartElement(tag_name, attributes);
    DoEndElement(tag_name);
    // An empty element at depth 0 is the whole document: it ends here, and finished keeps Parse
    // from ending it a second time.
    if (depth == 0) {
        DoEndDocument();
        finished = true;
        return;
    }
    buffer.Clear();
    ClearElement();
    state = Pop();
}

// Handles the five named entities and decimal references ("&#65;" gives 'A', cut to one byte); any
// other entity adds nothing.
void SimpleXML::DecodeEntity() {
    entity = entity_name;
    const char* e = entity.c_str();
    if (strcmp(e, "lt") == 0) buffer.Append('<');
    else if (strcmp(e, "gt") == 0) buffer.Append('>');
    else if (strcmp(e, "amp") == 0) buffer.Append('&');
    else if (strcmp(e, "quot") == 0) buffer.Append('"');
    else if (strcmp(e, "apos") == 0) buffer.Append('\'');
    else if (e[0] == '#') buffer.Append(char(atoi(e + 1)));
}

int SimpleXML::TranslateTag(const char* name, const char* const* names, int count) const {
    // A null name or list counts as not found.
    if (!name || !names) return count;
    for (int i = 0; i < count; ++i)
        if (names[i] && strcasecmp(names[i], name) == 0) return i;
    return count;
}

// Names that differ only after their eighth character, or only in case, map to the same index.
int SimpleXML::TranslateTag(const char* name, const unsigned* hashes, int count) const {
    if (count <= 0 || !hashes) return 0;
    unsigned hash = GenerateHashFromStringI(name ? name : "", 8);
    for (int i = 0; i < count; ++i)
        if (hashes[i] == hash) return i;
    return count;
}

// The depth is clamped to 0 to 8, so sections nested deeper than the stack read the flag of level
// 8.
bool SimpleXML::ConditionEnabled() const {
    int top = condition_depth < kMaxConditionDepth ? condition_depth : kMaxConditionDepth;
    return condition_stack[top < 0 ? 0 : top];
}

bool SimpleXML::CheckForOSTagStart(unsigned tagHash, const TString& condition) {
    if (tagHash != kXMLTagSection && tagHash != kXMLTagSectionNegated)
        return tagHash == kXMLTagNoSection;
    // The flag of the enclosing level is read before the depth grows. An empty condition inherits
    // it; otherwise a section is enabled only when the enclosing level is and its own test passes.
    // Example: inside an enabled level, the negated tag with "desktop" gives !true, so the section
    // and everything nested in it is disabled.
    bool parent = ConditionEnabled();
    condition_depth += 1;
    // Sections nested deeper than the stack keep counting so that their end
    // tags stay balanced, and simply inherit the enclosing section's flag.
    if (condition_depth > kMaxConditionDepth) return true;
    bool enabled = parent;
    if (!condition.Empty()) {
        bool result = EvaluateCondition(condition);
        if (tagHash == kXMLTagSectionNegated) result = !result;
        enabled = parent && result;
    }
    condition_stack[condition_depth] = enabled;
    return true;
}

bool SimpleXML::CheckForOSTagEnd(unsigned tagHash) {
    if (tagHash != kXMLTagSection && tagHash != kXMLTagSectionNegated) return false;
    // The depth never drops below 0, so a surplus end tag changes nothing.
    if (condition_depth > 0) condition_depth -= 1;
    return true;
}

// Terms are combined strictly left to right. "aros|internet&!desktop": aros is true; with no
// network hook internet is true, so the result stays true; desktop is true, so !desktop is false
// and the final "&" makes the whole condition false.
bool SimpleXML::EvaluateCondition(const TString& condition) {
    bool result = true;
    char op = '&';
    const char* text = condition.c_str();
    int length = condition.Length();
    int pos = 0;
    for (;;) {
        int end = pos;
        while (end < length && !IsConditionSeparator(text[end])) ++end;
        const char* start = text + pos;
        int n = end - pos;
        bool negate = n > 0 && start[0] == '!';
        if (negate) {
            ++start;
            --n;
        }
        term.Assign(start, uint32_t(n));
        // Comparing with negate flips the term's value exactly when it was written with '!'.
        bool value = GetOSValueResult(GenerateHashFromString(term.c_str()), term) != negate;
        if (op == '&' || op == '+') result = result && value;
        else result = result || value;
        if (end >= length) break;
        op = text[end];
        pos = end + 1;
    }
    return result;
}

bool SimpleXML::GetOSValueResult(unsigned termHash, const TString& term) const {
    // Without hooks the aspect is code 0 (4x3) and the screen size code 2 (large).
    auto aspect = [] { return installed_hooks.best_aspect_ratio ? installed_hooks.best_aspect_ratio() : 0; };
    auto screenSize = [] { return installed_hooks.common_screen_size ? installed_hooks.common_screen_size() : 2; };
    switch (termHash) {
    case HashConst("amiga"):
    case HashConst("desktop"):
    case HashConst("aros"):
    case HashConst("linux"):
        return true;
    case HashConst("ldpi"): return screen_dpi <= 130;
    case HashConst("mdpi"): return screen_dpi >= 131 && screen_dpi <= 200;
    case HashConst("hdpi"): return screen_dpi >= 201 && screen_dpi <= 260;
    case HashConst("xhdpi"): return screen_dpi > 260;
    case HashConst("aspect_4x3"): return aspect() == 0;
    case HashConst("aspect_3x4"): return aspect() == 1;
    case HashConst("aspect_3x2"): return aspect() == 2;
    case HashConst("aspect_2x3"): return aspect() == 3;
    case HashConst("aspect_16x9"): return aspect() == 4;
    case HashConst("aspect_9x16"): return aspect() == 5;
    case HashConst("aspect_16x10"): return aspect() == 6;
    case HashConst("aspect_10x16"): return aspect() == 7;
    // Codes 4 to 7 are the widescreen ratios, in either orientation.
    case HashConst("aspect_wide"): return aspect() > 3;
    case HashConst("small_screen"): return screenSize() == 0;
    case HashConst("normal_screen"): return screenSize() == 1;
    case HashConst("large_screen"): return screenSize() == 2;
    case HashConst("xlarge_screen"): return screenSize() == 3;
    case kXMLTermOldGfxCard: return old_gfx_card;
    // Without a hook, online scores and show_fps are false, and the network counts as available.
    case HashConst("onlinescores"): return installed_hooks.online_scores && installed_hooks.online_scores();
    case HashConst("internet"):
        return installed_hooks.internet_available ? installed_hooks.internet_available() : true;
    case HashConst("show_fps"):
        return installed_hooks.setting_is_true && installed_hooks.setting_is_true("show_fps");
    default: {
        // A number asks for a screen at least that many pixels on its longer side.
        int n = atoi(term.c_str());
        int largest = installed_hooks.screen_largest_size ? installed_hooks.screen_largest_size() : 1024;
        return n != 0 && largest >= n;
    }
    }
}

}  // namespace KW
