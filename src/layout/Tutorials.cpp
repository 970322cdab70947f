// SPDX-License-Identifier: GPL-3.0-or-later
#include "layout/Tutorials.h"

#include <cmath>
#include <cstdlib>

#include "data/Files.h"
#include "data/TextCrypt.h"
#include "foundation/Hash.h"
#include "foundation/TextTruth.h"
#include "input/Input.h"
#include "layout/Layout.h"
#include "layout/LocaleManager.h"
#include "render/Font.h"
#include "resources/Resources.h"

namespace KW {

namespace {

// Holds each registered hint's shown flag as <item id value/> elements: Serialize writes them, and
// Parse reads them back through DoStartElement.
const char kTutorialsFile[] = "tutorials.dat";
const char kTemplateFile[] = "layout_tutorial_item.xml";
// Put in front of the template text so that the template sees the window's x, y, width, height and
// wrap width as macros. The five %f slots take the geometry array in that order, for example
// {1,1,1,1,1} in the probe pass.
const char kTemplateHeader[] =
    "#define tut_window_x\n%f\n#enddef\n\n#define tut_window_y\n%f\n#enddef\n\n"
    "#define tut_window_width\n%f\n#enddef\n\n#define tut_window_height\n%f\n#enddef\n\n"
    "#define tut_word_wrap\n%f\n#enddef\n\n";
// Fade speed (per second) and the default size of a hint's borders and arrow.
constexpr float kFadeSpeed = 2.5f;
// Used when the template's tut_border_x or tut_border_y is missing, zero or negative (see
// PositiveOr).
constexpr float kDefaultBorder = 64.0f;
// The arrow side used when the template's arrow item has neither a positive width nor a positive
// height.
constexpr float kDefaultArrowSide = 128.0f;
// Share of the target's width a hint's text may take before it wraps.
constexpr float kWrapShare = 0.4f;

// The hint's cycle in Update. FadeIn raises fade to 1. WaitRelease waits for idle input. WaitPress
// waits for input that is no longer idle. FadeOut lowers fade to 0 and then deletes the hint.
enum TutorialPhase { Phase_FadeIn = 0, Phase_WaitRelease = 1, Phase_WaitPress = 2, Phase_FadeOut = 3 };

// atof gives 0 for a missing or unreadable variable, so zero and negative values fall back. For
// example, PositiveOr(0, 64) is 64.
float PositiveOr(float value, float fallback) { return value > 0 ? value : fallback; }

// Loads the template behind the geometry header into a fresh layout.
Layout* LoadHintLayout(const Layout* target, const TString& templateText, const float geometry[5]) {
    TString text;
    text.Printf(kTemplateHeader, geometry[0], geometry[1], geometry[2], geometry[3], geometry[4]);
    text.Append(templateText);
    // The new layout shares the target's sound and music managers. The caller owns the result.
    Layout* layout = new Layout(target->GetSoundManager(), target->GetMusicManager(), nullptr);
    // On a parse failure the half-built layout is freed, so callers only need to check for null.
    if (!LayoutFromXML::LoadFromString(layout, text, true)) {
        delete layout;
        return nullptr;
    }
    return layout;
}

}  // namespace

// ---------------------------------------------------------------------------
// Items

Tutorial_Item::Tutorial_Item(unsigned itemId, const char* name, int stateId)
    : id(itemId), name_hash(GenerateHashFromString(name ? name : "")), state_id(stateId) {}

// Without an anchor the window is centred in coords, with no arrow and no clamping. For example,
// coords 0,0,1000,800 and a 200x100 window give x 400, y 350.
TutorialPlacement PlaceTutorial(const float coords[4], const float view[4], float width, float height,
                                     bool has_anchor, const float anchor[2], const float arrow_size[2]) {
    TutorialPlacement place;
    if (!has_anchor) {
        place.x = coords[0] + (coords[2] - coords[0] - width) * 0.5f;
        place.y = coords[1] + (coords[3] - coords[1] - height) * 0.5f;
        return place;
    }
    // The direction from the centre of coords to the anchor. The window is set back along it
    // toward the centre, and the arrow points out at the anchor.
    float dx = anchor[0] - (coords[0] + coords[2]) * 0.5f;
    float dy = anchor[1] - (coords[1] + coords[3]) * 0.5f;
    float length = sqrtf(dx * dx + dy * dy);
    // An anchor within one unit of the centre gives no usable direction, so straight down (0,1) is
    // taken.
    if (length < 1.0f) {
        dx = 0;
        dy = 1;
        length = 1;
    }
    // atan2 takes dx first here. Straight down (0,1) gives 90+90 = 180 degrees, and right (1,0)
    // gives 0+90 = 90 degrees.
    place.arrow_angle = float((M_PI / 2 - atan2(dx, dy)) * 180.0 / M_PI) + 90.0f;
    float side = arrow_size[0] > arrow_size[1] ? arrow_size[0] : arrow_size[1];
    if (side <= 0) side = kDefaultArrowSide;
    // The arrow's reach is its diagonal. For example, a side of 128 gives about 181.
    float arrow = side * float(M_SQRT2);
    if (length > 0.00001f) {
        dx /= length;
        dy /= length;
    }
    // The arrow's offset is half its reach back from the anchor, toward the centre.
    place.arrow_offset_x = -0.5f * arrow * dx;
    place.arrow_offset_y = -0.5f * arrow * dy;
    // Horizontally, the window's centre sits one arrow reach back from the anchor. Vertically, its
    // bottom edge sits there when the anchor lies below the centre (dy > 0), and its top edge
    // otherwise.
    place.x = anchor[0] - arrow * dx - width * 0.5f;
    place.y = anchor[1] - arrow * dy - (dy > 0 ? height : 0);
    // The minimum is applied last, so a window larger than the view ends up aligned to the view's
    // right or bottom edge.
    place.x = fminf(fmaxf(place.x, view[0]), view[2] - width);
    place.y = fminf(fmaxf(place.y, view[1]), view[3] - height);
    place.arrow_visible = true;
    return place;
}

Layout* Tutorial_Item::ToLayout(Layout* targetLayout) {
    if (!targetLayout) return nullptr;
    // Every path after this point reaches the Release at the end. The font's scale and pen are
    // borrowed for measuring.
    Font* font = Resources::Access().Acquire<Font>(GenerateHashFromString("tut_font"));
    if (!font) return nullptr;
    TString templateText;
    Layout* result = nullptr;
    // The template is decrypted in place. If loading or decryption fails, null is returned.
    if (LoadFile(kTemplateFile, templateText, PathID_Resources) && TextCrypt::DeCrypt(templateText)) {
        // First pass: the template's own settings (font scale, borders, arrow).
        const float unit[5] = {1, 1, 1, 1, 1};
        // The probe pass uses unit geometry only to read the template's variables and the arrow
        // item's size before the real size is known.
        Layout* probe = LoadHintLayout(targetLayout, templateText, unit);
        if (probe) {
            float scale = PositiveOr(float(atof(probe->GetVariable("tut_font_scale").c_str())), 1.0f);
            float bx = PositiveOr(float(atof(probe->GetVariable("tut_border_x").c_str())), kDefaultBorder);
            float by = PositiveOr(float(atof(probe->GetVariable("tut_border_y").c_str())), kDefaultBorder);
            float arrow[2] = {0, 0};
            // arrow stays 0,0 unless GetItemSize fills it, and then PlaceTutorial uses
            // kDefaultArrowSide.
            probe->GetItemSize(GenerateHashFromString("arrow"), arrow);
            delete probe;

            LocaleManager& locale = LocaleManager::Access();
            // A blank line separates the two texts only when the first one is non-empty.
            TString text = locale.GetByNameC(first_text.c_str());
            if (!text.Empty()) text.Append("\n\n");
            text.Append(locale.GetByNameC(second_text.c_str()));

            const float* coords = targetLayout->Coords();
            // For example, a target 1000 wide with bx 64 wraps at 400 - 64 = 336.
            float wrap = kWrapShare * (coords[2] - coords[0]) - bx;
            // The shared font's scale and pen are restored after measuring, so the font draws
            // elsewhere as it did before.
            float saved_scale = font->text_scale;
            float saved_pen[3] = {font->pen_x, font->pen_y, font->pen_z};
            font->text_scale = scale;
            font->pen_x = font->pen_y = font->pen_z = 0;
            float text_width = 0;
            float text_height = font->Text(text.c_str(), wrap, true, &text_width, 0);
            font->text_scale = saved_scale;
            font->pen_x = saved_pen[0];
            font->pen_y = saved_pen[1];
            font->pen_z = saved_pen[2];
            // One border is added to the text size. For example, 300x120 text with borders of 64
            // gives 364x184.
            float width = bx + text_width, height = text_height + by;

            float anchor[2] = {0, 0};
            // When no anchor is found for this hint's name, PlaceTutorial centres the window.
            bool anchored = targetLayout->FindTutorialAnchor(name_hash, anchor);
            TutorialPlacement place =
                PlaceTutorial(coords, targetLayout->ViewRect(), width, height, anchored, anchor, arrow);

            // Second pass: the real window.
            const float geometry[5] = {place.x, place.y, width, height, wrap};
            // The real pass loads the same template again, now with the computed geometry and wrap
            // width.
            result = LoadHintLayout(targetLayout, templateText, geometry);
            if (result) {
                result->UseCoordsFrom(targetLayout);
                uint32_t textHash = GenerateHashFromString("tut_text");
                result->SetVariableText(textHash, text.c_str());
                result->FindVariable(textHash)->default_value = text;
                const struct {
                    const char* name;
                    float value;
                } numbers[] = {{"tut_arrow_x", anchor[0]},
                               {"tut_arrow_y", anchor[1]},
                               {"tut_arrow_angle", place.arrow_angle},
                               {"tut_arrow_offset_x", place.arrow_offset_x},
                               {"tut_arrow_offset_y", place.arrow_offset_y}};
                // The layout's variables are set from text, so each number is printed with %f
                // first.
                TString number;
                for (const auto& n : numbers) {
                    number.Printf("%f", n.value);
                    result->SetVariableText(n.name, number.c_str());
                }
                number.Printf("%d", place.arrow_visible ? 1 : 0);
                result->SetVariableText("tut_arrow_visible", number.c_str());
            }
        }
    }
    // This is reached whether or not a layout was built, which balances the Acquire above.
    font->Release();
    return result;
}

// ---------------------------------------------------------------------------
// Manager

Tutorials& Tutorials::Access() {
    static Tutorials instance;
    return instance;
}

// The manager owns both the shown hint and the condition closure.
Tutorials::~Tutorials() {
    delete hint;
    delete condition;
}

// When items.Add fails, the new item is deleted and null is returned.
Tutorial_Item* Tutorials::RegisterTutorialItem(unsigned id, const char* name, int stateId) {
    Tutorial_Item* item = new Tutorial_Item(id, name, stateId);
    if (!items.Add(item)) {
        delete item;
        return nullptr;
    }
    return item;
}

bool Tutorials::Queued(const Tutorial_Item* item) const {
    for (uint32_t i = 0; i < queue.Count(); ++i)
        if (queue[i] == item) return true;
    return false;
}

// Items that are already shown or queued are ignored, so triggering twice queues an item once. The
// target is recorded only when the item is accepted.
void Tutorials::TriggerTutorialItem(Tutorial_Item* item, Layout* target) {
    if (!item || item->shown || Queued(item)) return;
    item->target = target;
    queue.Add(item);
}

// A null name is hashed as an empty string. Only the first item with a matching hash is triggered,
// and an unknown name does nothing.
void Tutorials::TriggerTutorialItemByName(const char* name, Layout* target) {
    uint32_t hash = GenerateHashFromString(name ? name : "");
    for (Tutorial_Item* item : items)
        if (item->name_hash == hash) return TriggerTutorialItem(item, target);
}

// Ids usually equal registration indices, so that index is tried first; an
// id beyond the list is searched for like any other.
void Tutorials::TriggerTutorialItemByID(unsigned id, Layout* target) {
    if (id < items.Count() && items[id]->id == id) return TriggerTutorialItem(items[id], target);
    for (Tutorial_Item* item : items)
        if (item->id == id) return TriggerTutorialItem(item, target);
}

void Tutorials::SetConditionCallback(const ClosureDispatcher_1R<Tutorial_Item*, bool>* callback) {
    InstallClosure(condition, callback);
}

// At most one item is queued per call. It is the first item in registration order that is not
// shown, not queued and accepted by the callback, and it uses its last recorded target.
void Tutorials::CheckTutorialItemConditions() {
    if (!condition) return;
    for (Tutorial_Item* item : items) {
        if (item->shown || Queued(item) || !(*condition)(item)) continue;
        TriggerTutorialItem(item, item->target);
        return;
    }
}

bool Tutorials::Update(float dt, Input* input, Layout* layout, const TutorialStateView& states) {
    // Only the game manager's call (no layout) moves the fade; a state
    // updating the hint over its own layout only animates it.
    bool idle = input && input->IsIdle();
    if (!hint) {
        CheckTutorialItemConditions();
        // Queued items stay in the queue until a game state exists.
        if (queue.Empty() || !states.exists) return false;
        Tutorial_Item* item = queue[0];
        // A hint meant for another layout waits for that layout's call.
        if (layout && item->target != layout) return false;
        Layout* owner_main = states.main_layout;
        // An item for the current state waits while that state is busy. An item for the sub-state
        // uses the sub-state's main layout. An item for neither state is dropped.
        if (states.state_id == item->state_id) {
            if (states.busy) return false;
        } else if (states.sub_state_id == item->state_id) {
            owner_main = states.sub_main_layout;
        } else {
            queue.Remove(0);
            return false;
        }
        // The item is marked shown before it is built, so a hint whose layout fails to build is
        // not tried again.
        queue.Remove(0);
        item->shown = true;
        Layout* built = item->ToLayout(item->target ? item->target : owner_main);
        if (!built) return false;
        ShowHintLayout(built, item->blocks_layout_input);
    }

    // A call that passes a layout uses a step of 0. With dt 0.1 the manager's call moves fade by
    // 0.25, so a full fade takes four such calls.
    float step = layout ? 0.0f : dt * kFadeSpeed;
    switch (phase) {
        case Phase_FadeIn:
            fade += step;
            if (fade >= 1) {
                fade = 1;
                phase = Phase_WaitRelease;
            }
            break;
        case Phase_WaitRelease:
            if (idle) phase = Phase_WaitPress;
            break;
        case Phase_WaitPress:
            // Without input the hint stays in this phase until Dismiss.
            if (input && !idle) phase = Phase_FadeOut;
            break;
        case Phase_FadeOut:
            fade -= step;
            if (fade <= 0) {
                fade = 0;
                delete hint;
                hint = nullptr;
                input_blocked = false;
                // Once the hint is gone, the same call moves on to the next queued hint with dt 0,
                // so nothing advances twice in one frame.
                return Update(0, input, layout, states);
            }
            break;
    }
    hint->SetMasterAlpha(fade);
    hint->Update(dt, input);
    return true;
}

void Tutorials::Render() {
    if (hint) hint->Render();
}

void Tutorials::ReloadLayouts() {
    // Reload's result replaces the pointer.
    if (hint) hint = hint->Reload();
}

void Tutorials::ShowHintLayout(Layout* layout, bool blocksInput) {
    // Showing the current hint again does nothing. Otherwise the old hint is deleted, and the new
    // one starts fading in from 0.
    if (!layout || layout == hint) return;
    delete hint;
    hint = layout;
    phase = Phase_FadeIn;
    fade = 0;
    input_blocked = blocksInput;
}

void Tutorials::Dismiss() {
    // Any phase jumps to FadeOut, and fade goes down from its current value.
    if (hint) phase = Phase_FadeOut;
}

void Tutorials::Reset() {
    // The queue is left as it is.
    for (Tutorial_Item* item : items) item->shown = false;
}

// ---------------------------------------------------------------------------
// tutorials.dat

void Tutorials::Serialize(TString& out) const {
    // Items are written in registration order with a value of 1 or 0, for example <tutorials><item
    // id="3" value="1"/></tutorials>.
    out = "<tutorials>";
    for (const Tutorial_Item* item : items) out.ConcatPrintf("<item id=\"%u\" value=\"%u\"/>", item->id, item->shown ? 1u : 0u);
    out.Append("</tutorials>");
}

bool Tutorials::Save() {
    // With no items nothing is written, so an existing file is left untouched.
    if (items.Empty()) return false;
    TString text;
    Serialize(text);
    return SaveFile(kTutorialsFile, reinterpret_cast<const unsigned char*>(text.c_str()), text.Length(),
                    PathID_Storage, SaveFile_Private);
}

bool Tutorials::Load() {
    if (items.Empty()) return false;
    TString text;
    if (!LoadFile(kTutorialsFile, text, PathID_Storage)) return false;
    // A parse failure clears every shown flag, including flags already set by elements read before
    // the failure.
    if (!Parse(text.c_str())) {
        Reset();
        return false;
    }
    return true;
}

bool Tutorials::DoStartElement(const TString& name, const StringPairs& attributes) {
    // Other elements are skipped, and returning true keeps the parse going.
    if (!name.Equals("item")) return true;
    const TString& idText = attributes.ValueByNameI("id");
    char* end = nullptr;
    unsigned long id = strtoul(idText.c_str(), &end, 10);
    // An empty id, or one with trailing characters such as "3x", is ignored.
    if (idText.Empty() || *end != 0) return true;
    for (Tutorial_Item* item : items)
        if (item->id == id) item->shown = TextIsTrue(attributes.ValueByNameI("value").c_str());
    return true;
}

}  // namespace KW
