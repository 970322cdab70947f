// SPDX-License-Identifier: GPL-3.0-or-later
// Reading layout files: the value syntax, the element vocabulary by context
// (layout settings, item declarations, properties, animation structure,
// branches and keys, events) and the end tags that close them.
#include "layout/LayoutFromXML.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/Files.h"
#include "data/Preprocess.h"
#include "data/TextCrypt.h"
#include "foundation/Hash.h"
#include "foundation/Log.h"
#include "foundation/TextTruth.h"
#include "layout/Layout.h"
#include "layout/LayoutGeometry.h"
#include "layout/LocaleManager.h"
#include "resources/Resources.h"

namespace KW {

namespace {

// Branches nest by recursion when they are updated, compiled and freed;
// deeper ones (never written by hand) are ignored rather than let a file
// exhaust the stack.
constexpr int kMaxBranchDepth = 256;

// Scales the allowance with the preprocessed source length, clamped to the minimum and maximum. A
// tiny file still gets the minimum, and a huge one never gets more than the maximum.
size_t ObjectBudget(unsigned source) {
    const size_t relative = size_t(source) * kLayoutObjectBytesPerSourceByte;
    if (relative < kLayoutMinObjectBytes) return kLayoutMinObjectBytes;
    return relative > kLayoutMaxObjectBytes ? kLayoutMaxObjectBytes : relative;
}

// --- Value syntax

float Number(const TString& text) { return float(atof(text.c_str())); }

// A scalar: empty leaves the number, "$name" binds it, anything else is a
// number and unbinds it; the mask bit is set in every case.
void ReadScalar(Layout_Values& values, Layout_Property property, const TString& text) {
    Layout_Value& v = *values.Property(property);
    // The name after '$' is hashed. On this path the stored number is left as it was.
    if (text[0] == '$') v.variable = GenerateHashFromString(text.c_str() + 1);
    else if (!text.Empty()) v = Layout_Value(Number(text));
    values.mask |= kLayoutProperties[property].bit;
}

// Up to n components separated by ',' or ';': "$name" binds a component,
// anything else is its number (the binding stays). Components not given
// keep their values. Returns how many were given.
int ReadComponents(Layout_Value* out, int n, const char* text) {
    int given = 0;
    const char* p = text;
    while (given < n && *p) {
        while (*p == ' ' || *p == '\t') ++p;
        const char* end = p;
        while (*end && *end != ',' && *end != ';') ++end;
        // The bound name runs from after the '$' to the separator. A number component is read by
        // atof, which stops at the separator. For example, "1, $x;3" with n = 3 gives the value 1,
        // binds x, gives the value 3, and returns 3.
        if (*p == '$') out[given].variable = GenerateHashFromString(TString(p + 1, unsigned(end - p - 1)).c_str());
        else out[given].value = float(atof(p));
        ++given;
        // Without this break, p would step past the terminator. A trailing separator, as in "1,",
        // ends the loop on the next test with one component given.
        if (!*end) break;
        p = end + 1;
    }
    return given;
}

void ReadVector(Layout_Values& values, Layout_Property property, const TString& text) {
    // The property table gives the number of components, so a shorter text leaves the rest
    // untouched.
    ReadComponents(values.Property(property), kLayoutProperties[property].count, text.c_str());
    values.mask |= kLayoutProperties[property].bit;
}

// "#rrggbbaa" (bytes not read stay 0) or four components.
void ReadColor(Layout_Value* rgba, const TString& text) {
    if (text[0] != '#') {
        ReadComponents(rgba, 4, text.c_str());
        return;
    }
    unsigned bytes[4] = {0, 0, 0, 0};
    // Each pair of hex digits is one byte, and scanning stops at the first pair that does not
    // parse. "#ff000080" gives 1, 0, 0 and 128/255, about 0.5. A short "#ff00" leaves alpha 0.
    sscanf(text.c_str(), "#%02x%02x%02x%02x", &bytes[0], &bytes[1], &bytes[2], &bytes[3]);
    // Only the numbers are written, so any bindings already on the components stay.
    for (int i = 0; i < 4; ++i) rgba[i].value = float(bytes[i]) / 255.0f;
}

// A fixed tuple of n numbers ("%f,%f,..."); fields not read keep what out
// holds.
void ReadTuple(const TString& text, float* out, int n) {
    static const char* const kFormats[] = {"%f", "%f,%f", "%f,%f,%f", "%f,%f,%f,%f"};
    // Any n outside 1 to 3 reads four fields, so out must have room for at least four floats in
    // that case.
    switch (n) {
        case 1: sscanf(text.c_str(), kFormats[0], &out[0]); break;
        case 2: sscanf(text.c_str(), kFormats[1], &out[0], &out[1]); break;
        case 3: sscanf(text.c_str(), kFormats[2], &out[0], &out[1], &out[2]); break;
        default: sscanf(text.c_str(), kFormats[3], &out[0], &out[1], &out[2], &out[3]); break;
    }
}

bool Boolean(const TString& text) { return TextIsTrue(text.c_str()); }

uint32_t Hash(const TString& text) { return GenerateHashFromString(text.c_str()); }

// --- Element names

constexpr uint32_t kTagItem = HashConst("item");
constexpr uint32_t kTagGroup = HashConst("group");
constexpr uint32_t kTagKey = HashConst("key");
constexpr uint32_t kTagAnimation = HashConst("animation");

// An element name and what it stands for, in the tables below.
template <typename T>
struct Tagged {
    uint32_t tag;
    T value;
};

template <typename T, size_t N>
const Tagged<T>* FindTag(const Tagged<T> (&table)[N], uint32_t tag) {
    // A linear scan that returns the first entry with the tag, or null.
    for (const Tagged<T>& entry : table)
        if (entry.tag == tag) return &entry;
    return nullptr;
}

// The branch elements and their comparisons.
constexpr Tagged<LayoutComparison> kBranchTags[] = {
    {HashConst("if"), LayoutComparison_If},
    {HashConst("ifnot"), LayoutComparison_IfNot},
    {HashConst("ifle"), LayoutComparison_IfLess},
    {HashConst("ifgt"), LayoutComparison_IfGreater},
    {HashConst("if_internet"), LayoutComparison_IfInternet},
    {HashConst("ifnot_internet"), LayoutComparison_IfNotInternet},
    {HashConst("if_online"), LayoutComparison_IfOnline},
    {HashConst("ifnot_online"), LayoutComparison_IfNotOnline},
};

// Event elements, and the event sounds.
constexpr Tagged<LayoutEventID> kEventTags[] = {
    {HashConst("on_enter"), LayoutEvent_OnEnter},   {HashConst("on_leave"), LayoutEvent_OnLeave},
    {HashConst("on_click"), LayoutEvent_OnClick},   {HashConst("on_inside"), LayoutEvent_OnInside},
    {HashConst("on_outside"), LayoutEvent_OnOutside}, {HashConst("on_drag"), LayoutEvent_OnDrag},
    {HashConst("on_left"), LayoutEvent_OnLeft},     {HashConst("on_right"), LayoutEvent_OnRight},
    {HashConst("on_up"), LayoutEvent_OnUp},         {HashConst("on_down"), LayoutEvent_OnDown},
};
// Their ids are 0, 1 and 2, which are the first kLayoutSoundEvents events. AddEventSound relies on
// this to index its sound array.
constexpr Tagged<LayoutEventID> kEventSoundTags[] = {
    {HashConst("enter_sound"), LayoutEvent_OnEnter},
    {HashConst("leave_sound"), LayoutEvent_OnLeave},
    {HashConst("click_sound"), LayoutEvent_OnClick},
};

// Item flags set by bare elements.
constexpr Tagged<uint32_t> kItemFlagTags[] = {
    {HashConst("opaque"), ItemFlag_Opaque},
    {HashConst("center_anchor"), ItemFlag_CenterAnchor},
    {HashConst("dont_measure"), ItemFlag_DontMeasure},
    {HashConst("anchor_scissor"), ItemFlag_AnchorScissor},
    {HashConst("local_scissor"), ItemFlag_LocalScissor},
    {HashConst("patch_coords_to_screen"), ItemFlag_PatchCoordsToScreen},
};

// Properties read the same way in every context.
constexpr Tagged<Layout_Property> kVectorTags[] = {
    {HashConst("anchor"), LayoutProperty_Anchor}, {HashConst("position"), LayoutProperty_Position}, {HashConst("offset"), LayoutProperty_Offset},
    {HashConst("size"), LayoutProperty_Size},     {HashConst("uv"), LayoutProperty_UV},             {HashConst("scissor"), LayoutProperty_Scissor},
    {HashConst("partial"), LayoutProperty_Partial},
};
constexpr Tagged<Layout_Property> kScalarTags[] = {
    {HashConst("scale"), LayoutProperty_Scale},
    {HashConst("rotation"), LayoutProperty_Rotation},
    {HashConst("start_angle"), LayoutProperty_StartAngle},
    {HashConst("end_angle"), LayoutProperty_EndAngle},
};
// Properties that drive layout-wide values: only in keys of animation items.
constexpr Tagged<Layout_Property> kMasterTags[] = {
    {HashConst("master_volume"), LayoutProperty_MasterVolume},
    {HashConst("music_volume"), LayoutProperty_MusicVolume},
    {HashConst("master_alpha"), LayoutProperty_MasterAlpha},
    {HashConst("master_rotation"), LayoutProperty_MasterRotation},
};

}  // namespace

LayoutFromXML::LayoutFromXML() : interpolation(kCurveLerp) {}

void LayoutFromXML::ResetState() {
    // Run before and after every parse, so no pointer into a layout survives from one load to the
    // next.
    layout = nullptr;
    item = group = nullptr;
    animation = nullptr;
    animation_item = nullptr;
    branch = nullptr;
    key = nullptr;
    values = nullptr;
    sections = nullptr;
    implicit_branch = false;
    branch_depth = 0;
    ignored_branches = 0;
    compile = true;
    interpolation = kCurveLerp;
    vertex = Layout_Vertex();
    for (int i = 0; i < 3; ++i) global_offset[i] = vertex_offset[i] = 0;
    uv_scale[0] = uv_scale[1] = 1;
    keep_whitespace = false;
    // No element can be afforded until LoadFromString sets the budget from the source size.
    object_budget = 0;
    budget_spent = false;
}

size_t LayoutFromXML::EventBytes(const TString& variable, const TString& value, const TString* name) {
    // A byte estimate charged against the object budget: the record itself plus the text it may
    // store.
    return sizeof(Layout_VariableEvent) + variable.Length() + value.Length() + (name ? name->Length() : 0);
}

// A branch starts with a copy of its animation item's events.
size_t LayoutFromXML::BranchBytes() const {
    // The estimate covers the copied events' value and name text but not their variable text,
    // since records keep the variable only as a hash.
    size_t bytes = sizeof(LayoutBranch);
    const Layout_EventsContainer& events = animation_item->events;
    for (uint32_t i = 0; i < events.Count(); ++i) {
        const Layout_VariableEvent* e = events.At(i);
        bytes += sizeof(Layout_VariableEvent) + e->value.Length() + e->name.Length();
    }
    return bytes;
}

bool LayoutFromXML::Afford(size_t bytes) {
    // The first overrun empties the budget for good. With budget_spent set, both element handlers
    // ignore every later tag, so parsing runs on but adds nothing more to the layout.
    if (bytes > object_budget) {
        object_budget = 0;
        budget_spent = true;
        return false;
    }
    object_budget -= bytes;
    return true;
}

// ---------------------------------------------------------------------------
// Loading

bool LayoutFromXML::Load(Layout& target, const char* path, bool select_main) {
    ClearError();
    TString text;
    // No layout is larger than the longest text the preprocessor makes.
    if (!path || !LoadFile(path, text, PathID_AsIs, kPreprocessMaxLength) || text.Empty()) {
        target.Clear();
        return Fail("%s", path ? LastFileError() : "no file named");
    }
    if (!TextCrypt::DeCrypt(text)) return Fail("its protected text does not decode");
    // The file name is recorded only once the text has decoded.
    target.SetFileName(path);
    return LoadFromString(target, text, select_main);
}

bool LayoutFromXML::LoadFromString(Layout& target, TString& text, bool select_main) {
    // The returned size of the preprocessed source sizes the object budget below.
    const unsigned source = PreprocessString(text, max_text_length);
    target.Clear();
    ResetState();
    layout = &target;
    object_budget = ObjectBudget(source);
    const bool parsed = Parse(text.c_str());
    Free();
    // ResetState sets compile back to true, so the flag read from the file has to be saved before
    // that call.
    const bool compile_after = compile;
    ResetState();
    if (!parsed) return false;
    if (compile_after) target.Compile();
    // The animation named "main" is selected, or the first animation if none has that name. It is
    // reset and queued as the next animation.
    if (select_main && target.AnimationCount() > 0) {
        Layout_Animation* main = target.GetAnimationByNameHash(HashConst("main"));
        if (!main) main = target.AnimationAt(0);
        main->Reset();
        target.next_animation = main;
    }
    return true;
}

bool LayoutFromXML::Load(Layout* target, const char* path, bool select_main) {
    if (!target) return false;
    // Callers often pass the path builder's buffer, which the file's
    // includes reuse: the name is kept for the log.
    const TString name(path ? path : "");
    LayoutFromXML loader;
    if (!loader.Load(*target, path, select_main)) return LogLoadFailure("layout", name.c_str(), loader.error());
    LogInfo("read the layout '%s'", name.c_str());
    return true;
}

bool LayoutFromXML::LoadFromString(Layout* target, TString& text, bool select_main) {
    if (!target) return false;
    LayoutFromXML loader;
    return loader.LoadFromString(*target, text, select_main);
}

// ---------------------------------------------------------------------------
// Start tags

bool LayoutFromXML::DoStartElement(const TString& element, const StringPairs& a) {
    // Once the budget is spent, every tag is accepted and dropped.
    if (budget_spent) return true;
    const uint32_t tag = GenerateHashFromString(element.c_str());
    const TString& value = a.ValueByNameI("value");
    // Conditional and platform sections that are switched off swallow their elements here.
    if (CheckForOSTagStart(tag, value) || !ConditionEnabled() || !layout) return true;
    // Each family of elements says whether the element was its own.
    if (AnimationElement(tag, a, value) || BranchElement(tag, a, value) || KeyElement(tag, a, value) ||
        EventElement(tag, a, value) || PropertyElement(tag, value) || ItemElement(tag, a, value))
        return true;
    // Unknown elements are ignored, and the handler always returns true, so file content never
    // stops the parse.
    LayoutElement(tag, a, value);
    return true;
}

bool LayoutFromXML::LayoutElement(uint32_t tag, const StringPairs& a, const TString& value) {
    Layout& l = *layout;
    switch (tag) {
        case HashConst("layout"): l.name = value; return true;
        case HashConst("coords"): {
            float c[4] = {0, 0, 0, 0};
            ReadTuple(value, c, 4);
            l.SetCoords(c[0], c[1], c[2], c[3]);
            return true;
        }
        case HashConst("coords_offset"): {
            float d[2] = {0, 0};
            ReadTuple(value, d, 2);
            // Moves the view window back by the offset on both corners. For example, coords
            // 0,0,100,50 with offset 10,5 become -10,-5,90,45.
            l.SetCoords(l.coords[0] - d[0], l.coords[1] - d[1], l.coords[2] - d[0], l.coords[3] - d[1]);
            return true;
        }
        case HashConst("coords_zoom"): {
            // k = (1 - zoom) / 2 grows or shrinks the window by k of its size on each side. A zoom
            // of 1 changes nothing. A zoom of 0.5 gives k = 0.25, so a width of 100 becomes 150,
            // from -25 to 125.
            const float k = (1 - Number(value)) * 0.5f;
            const float w = l.coords[2] - l.coords[0], h = l.coords[3] - l.coords[1];
            l.SetCoords(l.coords[0] - k * w, l.coords[1] - k * h, l.coords[2] + k * w, l.coords[3] + k * h);
            return true;
        }
        case HashConst("overscan"): l.overscan = true; return true;
        case HashConst("anim_speed"): l.anim_speed = Number(value); return true;
        case HashConst("master_rotation_pivot"): ReadTuple(value, l.master_rotation_pivot, 2); return true;
        case HashConst("master_rotation"): l.master_rotation = Number(value); return true;
        case HashConst("color"): {
            Layout_Value rgba[4];
            // The current clear colour is the starting point, so a component list with fewer than
            // four parts keeps the rest. Only the numbers are written back, so bindings are
            // dropped.
            for (int i = 0; i < 4; ++i) rgba[i].value = l.clear_color[i];
            ReadColor(rgba, value);
            for (int i = 0; i < 4; ++i) l.clear_color[i] = rgba[i].value;
            return true;
        }
        case HashConst("instant_input"): l.wait_for_idle_input = false; return true;
        case HashConst("keep_special_commands"): l.keep_special_commands = true; return true;
        case HashConst("allow_return"): keep_whitespace = Boolean(value); return true;
        case HashConst("compile"): compile = Boolean(value); return true;
        // Hashed here and handed to every key created afterwards.
        case HashConst("interpolation"): interpolation = Hash(value); return true;
        case HashConst("keep_resource"): {
            Resources& registry = Resources::Access();
            Resource* entry = registry.Find(Hash(value));
            // A resource that is unknown, fails to load or has no payload is skipped without
            // error.
            if (!entry || !registry.Load(entry)) return true;
            RefCounting* payload = entry->GetPayload();
            if (!payload) return true;
            for (RefCounting* held : l.held_resources)
                if (held == payload) return true;
            payload->AddRef();
            // If the holding list cannot grow, the reference just taken is released so the counts
            // stay balanced. Each payload is held at most once.
            if (!l.held_resources.Add(payload)) payload->Release();
            return true;
        }
        case HashConst("setvar"): {
            const TString& id = a.ValueByNameI("id");
            // The extra byte pays for the "=" prefix added in a key.
            if (!Afford(sizeof(Layout_Variable) + id.Length() + value.Length() + 1)) return true;
            if (key) {
                // Inside a key the assignment waits until that key runs. Elsewhere the variable is
                // set at once while loading.
                TString assignment("=");
                assignment.Append(value);
                key->AddSetVar(id.c_str(), assignment);
            } else {
                l.SetVariable(Hash(id), value, true);
            }
            return true;
        }
        case HashConst("modvar"):
            // An assignment belongs to a key; elsewhere it has no target.
            if (key && Afford(sizeof(Layout_Variable) + value.Length())) key->AddSetVar(a.ValueByNameI("id").c_str(), value);
            return true;
        default: return false;
    }
}

bool LayoutFromXML::ItemElement(uint32_t tag, const StringPairs& a, const TString& value) {
    if (tag == kTagItem) {
        // Inside an animation an item with a value animates that item.
        if (!Afford(sizeof(Layout_Item))) return true;
        // A failed AddItem leaves the current item and group unchanged.
        Layout_Item* fresh = layout->AddItem(a.ValueByNameI("id").c_str());
        if (!fresh) return true;
        if (group) group->AddGroupItem(fresh);
        item = fresh;
        values = &fresh->base_values;
        // Each declared item starts its vertices in opaque white.
        vertex.color[0] = vertex.color[1] = vertex.color[2] = vertex.color[3] = 1.0f;
        return true;
    }
    if (tag == kTagGroup) {
        if (!Afford(sizeof(Layout_Item) + sizeof(PtrArray<Layout_Item>))) return true;
        Layout_Item* fresh = layout->AddItem(a.ValueByNameI("id").c_str());
        if (!fresh) return true;
        if (!fresh->group_items) fresh->group_items = new PtrArray<Layout_Item>;
        item = group = fresh;
        values = &fresh->base_values;
        // A group starts fully opaque, with alpha marked as set.
        values->Property(LayoutProperty_Alpha)->value = 1;
        values->mask |= ValueBit_Alpha;
        return true;
    }
    if (tag == HashConst("picture") && key) {
        // Inside a key a leading '*' is stripped. Any other picture text is stored as given.
        key->values.picture_override = value[0] == '*' ? value.c_str() + 1 : value.c_str();
        return true;
    }
    if (tag == HashConst("callback")) {
        // The innermost open context takes the callback: key first, then animation item, then
        // item.
        if (key) key->callback = value;
        else if (animation_item) animation_item->callback = value;
        else if (item) item->callback = value;
        return true;
    }
    if (const Tagged<uint32_t>* flag = FindTag(kItemFlagTags, tag)) {
        if (!item) return true;
        item->flags |= flag->value;
        if (flag->value == ItemFlag_CenterAnchor && values)
            for (int i = 0; i < 3; ++i) values->Anchor()[i].value = values->Size()[i].value * 0.5f;
        return true;
    }
    if (!item) return false;
    Layout_Item& it = *item;
    switch (tag) {
        case HashConst("picture"):
            // A '$' picture is kept whole as an override, a '*' picture is stored without the
            // star, and any other text names a picture by hash.
            if (value[0] == '$') it.base_values.picture_override = value;
            else if (value[0] == '*') it.base_values.picture_override = value.c_str() + 1;
            else it.picture = Hash(value);
            return true;
        case HashConst("font"): it.font_name = Hash(value); return true;
        case HashConst("particles"): it.particles_name = Hash(value); return true;
        case HashConst("blend_mode"): it.blend_mode = Hash(value); return true;
        case HashConst("char_width"): it.char_width = Number(value); return true;
        case HashConst("text"): it.text = LocaleManager::Access().GetByName(value); return true;
        case HashConst("url"): it.url = LocaleManager::Access().GetByName(value); return true;
        case HashConst("text_offset"): ReadTuple(value, it.text_offset, 3); return true;
        case HashConst("pos_halign"): it.pos_halign = Hash(value); return true;
        case HashConst("pos_valign"): it.pos_valign = Hash(value); return true;
        case HashConst("halign"): it.halign = Hash(value); return true;
        case HashConst("valign"): it.valign = Hash(value); return true;
        case HashConst("hit_area_offset"): ReadTuple(value, it.hit_area_offset, 4); return true;
        case HashConst("vertex"):
            if (!Afford(sizeof(Layout_Vertex))) return true;
            // The vertex state persists between elements, so components left out, like the uv and
            // colour, repeat from the previous vertex.
            ReadComponents(vertex.position, 3, value.c_str());
            if (vertex_offset[0] != 0 || vertex_offset[1] != 0 || vertex_offset[2] != 0)
                for (int i = 0; i < 3; ++i) vertex.position[i].value += vertex_offset[i];
            it.AddVertex(vertex);
            return true;
        case HashConst("vertex_uv"): {
            const int given = ReadComponents(vertex.uv, 2, value.c_str());
            // Only the components actually given are scaled.
            for (int i = 0; i < given; ++i) vertex.uv[i].value *= uv_scale[i];
            return true;
        }
        case HashConst("vertex_color"): ReadColor(vertex.color, value); return true;
        case HashConst("vertex_uv_scale"): {
            // A size of 0 or none has no reciprocal: that axis keeps scale 1.
            float size[2] = {0, 0};
            ReadTuple(value, size, 2);
            // For example, a size of 256 gives a scale of 1/256, so texel coordinates map onto 0
            // to 1.
            for (int i = 0; i < 2; ++i) uv_scale[i] = size[i] != 0 ? 1.0f / size[i] : 1.0f;
            return true;
        }
        case HashConst("vertex_offset"): {
            if (value.Empty()) {
                vertex_offset[0] = vertex_offset[1] = vertex_offset[2] = 0;
                return true;
            }
            float d[3] = {0, 0, 0};
            ReadTuple(value, d, 3);
            // Offsets accumulate over successive elements until an empty one clears them.
            for (int i = 0; i < 3; ++i) vertex_offset[i] += d[i];
            return true;
        }
        case HashConst("stretchable_pic"): {
            float borders[4] = {0, 0, 0, 0};
            float border_scale = 1;
            // Unless the sixth field gives another number, the centre patch is drawn.
            unsigned centre = 1;
            // Charged at the largest vertex count a nine-patch can need, whatever the file asks
            // for.
            if (!Afford(kNinePatchMaxVertices * sizeof(Layout_Vertex))) return true;
            sscanf(value.c_str(), "%f,%f,%f,%f,%f,%u", &borders[0], &borders[1], &borders[2], &borders[3],
                   &border_scale, &centre);
            it.MakeStretchablePicVertices(borders, border_scale, uv_scale, centre == 1);
            return true;
        }
        case HashConst("global_offset"):
            if (!value.Empty()) {
                // With a value the offset is only remembered. An empty element applies the
                // remembered offset to the current values.
                ReadTuple(value, global_offset, 3);
            } else if (values) {
                for (int i = 0; i < 3; ++i) values->Offset()[i] = Layout_Value(global_offset[i]);
                values->mask |= ValueBit_Offset;
            }
            return true;
        default: return false;
    }
}

bool LayoutFromXML::PropertyElement(uint32_t tag, const TString& value) {
    if (const Tagged<Layout_Property>* master = FindTag(kMasterTags, tag)) {
        // Inside a key of an animation item, a master property animates the layout's own value and
        // flags the item as driving it.
        if (key && animation_item) {
            ReadScalar(key->values, master->value, value);
            animation_item->flags |= AnimationItemFlag_DrivesLayout;
            return true;
        }
        // Outside keys only the layout's own rotation has a meaning.
        if (master->value == LayoutProperty_MasterRotation && values) {
            ReadScalar(*values, master->value, value);
            return true;
        }
        // Other master properties are consumed without effect. A master rotation without values
        // returns false and reaches LayoutElement, which sets the layout's rotation.
        return master->value != LayoutProperty_MasterRotation;
    }
    if (tag == HashConst("color") && !values) return false;  // the layout's clear colour
    // Without values the known vector and scalar properties are consumed and dropped, so they
    // reach no other handler.
    if (!values) return FindTag(kVectorTags, tag) || FindTag(kScalarTags, tag);
    Layout_Values& v = *values;
    if (const Tagged<Layout_Property>* p = FindTag(kVectorTags, tag)) {
        ReadVector(v, p->value, value);
        return true;
    }
    if (const Tagged<Layout_Property>* p = FindTag(kScalarTags, tag)) {
        ReadScalar(v, p->value, value);
        return true;
    }
    switch (tag) {
        case HashConst("color"):
            ReadColor(v.Color(), value);
            v.mask |= ValueBit_Color;
            // Later vertices default to this colour.
            for (int i = 0; i < 4; ++i) vertex.color[i].value = v.Color()[i].value;
            return true;
        case HashConst("alpha"):
            // An empty alpha is ignored, so it does not mark alpha as set the way ReadScalar
            // would.
            if (!value.Empty()) ReadScalar(v, LayoutProperty_Alpha, value);
            return true;
        case HashConst("psp_position"):
            ReadVector(v, LayoutProperty_Position, value);
            // The position is given relative to the anchor, so the anchor is added to each
            // component.
            for (int i = 0; i < 3; ++i) v.Position()[i].value += v.Anchor()[i].value;
            return true;
        case HashConst("static_offset"): {
            // An animation item's values without their own position start from the animated item's
            // base position, and the offset is then added to that.
            if (animation_item && !v.IsSet(ValueBit_Position) && animation_item->item)
                for (int i = 0; i < 3; ++i)
                    v.Position()[i].value = animation_item->item->base_values.Position()[i].value;
            float d[3] = {0, 0, 0};
            ReadTuple(value, d, 3);
            for (int i = 0; i < 3; ++i) v.Position()[i].value += d[i];
            v.mask |= ValueBit_Position;
            return true;
        }
        case HashConst("position_scale"): {
            float f[3] = {1, 1, 1};
            ReadTuple(value, f, 3);
            // Only x and y are scaled, and the position mask is left as it was.
            v.Position()[0].value *= f[0];
            v.Position()[1].value *= f[1];
            return true;
        }
        case HashConst("size_mod"): {
            float d[3] = {0, 0, 0};
            ReadTuple(value, d, 3);
            for (int i = 0; i < 3; ++i) v.Size()[i].value += d[i];
            v.mask |= ValueBit_Size;
            return true;
        }
        default: return false;
    }
}

bool LayoutFromXML::AnimationElement(uint32_t tag, const StringPairs& a, const TString& value) {
    if (tag == kTagAnimation) {
        // A failed AddAnimation leaves animation null, and later animation elements then fall
        // through.
        if (!Afford(sizeof(Layout_Animation))) return true;
        animation = layout->AddAnimation(a.ValueByNameI("id").c_str());
        return true;
    }
    if (tag == kTagItem) {
        // An item tag without a value, or outside an animation, is a declaration and goes on to
        // ItemElement.
        if (!animation || value.Empty()) return false;  // an item declaration
        if (!Afford(sizeof(Layout_AnimationItem))) return true;
        animation_item = animation->AddAnimationItem(value.c_str());
        // Each animation item starts outside any branch, at the top of its own branch list.
        sections = animation_item ? &animation_item->Branches() : nullptr;
        branch = nullptr;
        implicit_branch = false;
        branch_depth = 0;
        ignored_branches = 0;
        return true;
    }
    if (!animation) return false;
    switch (tag) {
        case HashConst("start_delay"): animation->start_delay = Number(value); return true;
        case HashConst("max_start_time"): animation->max_start_time = Number(value); return true;
        default: break;
    }
    // Inside a key these names are not animation-item settings and fall through.
    if (!animation_item || key) return false;
    Layout_AnimationItem& ai = *animation_item;
    switch (tag) {
        // A name that matches no item gives a null parent, handled by the animation's code.
        case HashConst("parent"): ai.parent = animation->GetAnimationItemByName(value.c_str()); return true;
        case HashConst("infront"):
            animation->MoveInFrontOf(&ai, animation->GetAnimationItemByName(value.c_str()));
            return true;
        case HashConst("behind"): animation->MoveBehind(&ai, animation->GetAnimationItemByName(value.c_str())); return true;
        case HashConst("tutorial_id"): ai.tutorial_id = Hash(value); return true;
        case HashConst("special_command"): ai.special_command = Hash(value); return true;
        case HashConst("focus_item"): ai.focus_item = Hash(value); return true;
        case HashConst("editable"): ai.editable = atoi(value.c_str()); return true;
        case HashConst("no_touches"): ai.flags &= ~uint32_t(AnimationItemFlag_TakesTouches); return true;
        case HashConst("keep_touch"): ai.flags &= ~uint32_t(AnimationItemFlag_LeaveEndsTouch); return true;
        case HashConst("eat_touches"): ai.flags |= AnimationItemFlag_Clickable; return true;
        case HashConst("can_focus"):
            if (Boolean(value)) ai.flags |= AnimationItemFlag_CanFocus;
            else ai.flags &= ~uint32_t(AnimationItemFlag_CanFocus);
            return true;
        case HashConst("focus_item_in_order"): ai.flags |= AnimationItemFlag_FocusInOrder; return true;
        case HashConst("callback"): ai.callback = value; return true;
        default: return false;
    }
}

LayoutBranch* LayoutFromXML::NeedsIfSection() {
    // An open branch is returned as it is. With no animation item or no section list, the result
    // is branch, which may be null.
    if (branch || !animation_item || !sections) return branch;
    if (!Afford(BranchBytes())) return nullptr;
    // An unconditional branch with no variable, so keys and branch settings written outside any
    // explicit branch still have one to live in.
    branch = sections->AddIf("", TString::EmptyString(), LayoutComparison_If, nullptr);
    if (!branch) return nullptr;
    sections = &branch->Nested();
    implicit_branch = true;
    branch_depth += 1;
    return branch;
}

// An implicit branch ends where an explicit one starts: the new branch is
// its sibling. Inside an explicit branch the new one nests.
void LayoutFromXML::OpenBranch(const TString& variable, const TString& text, LayoutComparison comparison) {
    if (branch && implicit_branch) CloseBranch();
    // A branch that is too deep, unaffordable or has nowhere to go is counted, so that its end tag
    // is swallowed instead of closing an outer branch.
    if (!sections || branch_depth >= kMaxBranchDepth || !Afford(BranchBytes())) {
        ignored_branches += 1;
        return;
    }
    // The enclosing branch is passed as the parent that CloseBranch returns to.
    LayoutBranch* fresh = sections->AddIf(variable.c_str(), text, comparison, branch);
    if (!fresh) {
        ignored_branches += 1;
        return;
    }
    branch = fresh;
    sections = &fresh->Nested();
    implicit_branch = false;
    branch_depth += 1;
}

void LayoutFromXML::CloseBranch() {
    if (!branch) return;
    branch = branch->Parent();
    // Closing a top-level branch returns to the animation item's own branch list.
    sections = branch ? &branch->Nested() : (animation_item ? &animation_item->Branches() : nullptr);
    implicit_branch = false;
    branch_depth -= 1;
}

bool LayoutFromXML::BranchElement(uint32_t tag, const StringPairs& a, const TString& value) {
    const Tagged<LayoutComparison>* b = FindTag(kBranchTags, tag);
    if (!b) {
        switch (tag) {
            case HashConst("side_key"):
                if (LayoutBranch* open = NeedsIfSection()) open->side_time = Number(value);
                // These settings are consumed whenever an animation item is open, even if no
                // branch could be created for them.
                return animation_item != nullptr;
            case HashConst("rewind"):
                if (LayoutBranch* open = NeedsIfSection()) open->rewind = true;
                return animation_item != nullptr;
            case HashConst("resume"):
                if (LayoutBranch* open = NeedsIfSection()) open->resume = true;
                return animation_item != nullptr;
            default: return false;
        }
    }
    if (!animation_item) {
        // Counted so that the matching end tag is balanced.
        ignored_branches += 1;
        return true;
    }
    OpenBranch(a.ValueByNameI("id"), value, b->value);
    return true;
}

bool LayoutFromXML::KeyElement(uint32_t tag, const StringPairs& a, const TString& value) {
    if (tag == kTagKey) {
        LayoutBranch* open = animation_item ? NeedsIfSection() : nullptr;
        // A key needs an open or implicit branch and budget. Without them key and values are null,
        // and the key's child elements are not taken as key settings.
        key = open && Afford(sizeof(Layout_Key)) ? open->AddKey(Number(value), interpolation) : nullptr;
        values = key ? &key->values : nullptr;
        return true;
    }
    if (!key) return false;
    Layout_Key& k = *key;
    switch (tag) {
        // Repeated offsets add up.
        case HashConst("time_offset"): k.time_offset += Number(value); return true;
        case HashConst("sound"): k.sound = Hash(value); return true;
        case HashConst("music"): k.music = value; return true;
        case HashConst("clear_music"): k.clear_music = true; return true;
        case HashConst("change_animation"): k.animation_switch = value; return true;
        case HashConst("wait_for"):
            k.waits = true;
            // The variable comes from the "id" attribute and the awaited value from "value".
            k.wait_variable = Hash(a.ValueByNameI("id"));
            k.wait_value = value;
            return true;
        case HashConst("to_front"): k.to_front = true; return true;
        case HashConst("smooth_time"): k.smooth_time = Number(value); return true;
        default: return false;
    }
}

void LayoutFromXML::AddEvent(LayoutEventID id, const TString& variable, const TString& value, const TString* name) {
    if (!animation_item) return;
    if (!Afford(EventBytes(variable, value, name))) return;
    // An event goes into the innermost open branch, otherwise into the animation item itself.
    Layout_EventsContainer& events = branch ? branch->events : animation_item->events;
    events.Add(id, variable, value, name);
    // Any event makes the animation item clickable.
    animation_item->flags |= AnimationItemFlag_Clickable;
}

void LayoutFromXML::AddEventSound(LayoutEventID id, const TString& value) {
    if (!animation_item || value.Empty()) return;
    uint32_t* sounds = branch ? branch->event_sounds : animation_item->event_sounds;
    // Safe to index because kEventSoundTags holds only the first three event ids.
    sounds[id] = Hash(value);
    animation_item->flags |= AnimationItemFlag_Clickable;
}

bool LayoutFromXML::EventElement(uint32_t tag, const StringPairs& a, const TString& value) {
    if (const Tagged<LayoutEventID>* e = FindTag(kEventTags, tag)) {
        const TString& id = a.ValueByNameI("id");
        // An event without a variable is dropped.
        if (id.Empty()) return true;
        const bool targeted = e->value == LayoutEvent_OnInside || e->value == LayoutEvent_OnOutside;
        const TString& name = a.ValueByNameI("name");
        // on_inside and on_outside need the name of their target item, and are dropped without
        // one.
        if (targeted && name.Empty()) return true;
        AddEvent(e->value, id, value, targeted ? &name : nullptr);
        return true;
    }
    if (const Tagged<LayoutEventID>* e = FindTag(kEventSoundTags, tag)) {
        AddEventSound(e->value, value);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// End tags

void LayoutFromXML::EndItem() {
    if (item) {
        // A declaration closes: what it said is what resets go back to.
        item->declared_values.CopyFrom(item->base_values);
        // An item declared in a group hands the context back to the group.
        if (group && item != group) {
            item = group;
            values = &group->base_values;
        } else {
            item = nullptr;
            values = nullptr;
        }
        return;
    }
    if (!animation_item) return;
    const Layout_Values* declared = animation_item->item ? &animation_item->item->declared_values : nullptr;
    if (declared) {
        // An animation item starts from the values its item declared, for both its current and its
        // start values.
        animation_item->current_values.CopyFrom(*declared);
        animation_item->start_values.CopyFrom(*declared);
    }
    animation_item = nullptr;
    branch = nullptr;
    sections = nullptr;
    key = nullptr;
    values = nullptr;
    implicit_branch = false;
    branch_depth = 0;
    ignored_branches = 0;
}

bool LayoutFromXML::DoEndElement(const TString& element) {
    if (budget_spent) return true;
    const uint32_t tag = GenerateHashFromString(element.c_str());
    if (CheckForOSTagEnd(tag) || !ConditionEnabled() || !layout) return true;
    if (FindTag(kBranchTags, tag)) {
        // Ignored branches are unwound first, since their start tags were skipped as well.
        if (ignored_branches > 0) ignored_branches -= 1;
        else CloseBranch();
        return true;
    }
    switch (tag) {
        case kTagKey:
            key = nullptr;
            values = nullptr;
            break;
        case kTagGroup:
            // By now the item is normally the group, because EndItem hands control back to it. Its
            // declared values are fixed here.
            if (item) item->declared_values.CopyFrom(item->base_values);
            item = group = nullptr;
            values = nullptr;
            break;
        case kTagItem: EndItem(); break;
        case kTagAnimation: animation = nullptr; break;
        default: break;
    }
    return true;
}

}  // namespace KW
