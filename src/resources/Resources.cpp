// SPDX-License-Identifier: GPL-3.0-or-later
#include "resources/Resources.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "data/Files.h"
#include "data/Paths.h"
#include "data/TextCrypt.h"
#include "foundation/Hash.h"
#include "foundation/Log.h"

namespace KW {

// ---------------------------------------------------------------------------
// Resource

Resource::Resource(unsigned id_, const char* file_name, int path_kind) : id(id_) {
    TString name(file_name ? file_name : "");
    // Names with a slash are kept verbatim. Others are lower-cased byte by byte, so "Hero.PNG"
    // becomes "hero.png".
    if (!strchr(name.c_str(), '/')) {
        for (int i = 0; i < name.Length(); ++i)
            name[i] = char(tolower(static_cast<unsigned char>(name[i])));
    }
    path = PathBuilder::Access().BuildCPath(name.c_str(), PathID(path_kind));
}

// An empty path counts as missing without a filesystem check.
bool Resource::Exists() const { return !path.Empty() && ExistsFile(path.c_str()); }

namespace {

// What the log calls a payload of each type.
const char* const kResourceKindNames[ResourceType_Count] = {
    "asset", "texture", "music", "sound", "font", "model", "movie", "particle effect", "voxel model",
};

const char* ResourceKindName(ResourceType type) {
    // ResourceType_None and out-of-range values fall back to "asset", which keeps the table index
    // in bounds.
    return type > ResourceType_None && type < ResourceType_Count ? kResourceKindNames[type] : "asset";
}

}  // namespace

bool Resource::ReportReadFailure() const {
    // The reason given to the log is the last file error.
    return LogLoadFailure(ResourceKindName(GetType()), path.c_str(), LastFileError());
}

void Resource::ReportLoaded() const { LogInfo("loaded the %s '%s'", ResourceKindName(GetType()), path.c_str()); }

bool Resource::ReportDecodeFailure() const {
    // Songs are streamed from their path by the music manager and never
    // become payloads: that is no fault of the file.
    if (GetType() == ResourceType_Music) return false;
    return LogLoadFailure(ResourceKindName(GetType()), path.c_str(), "the engine cannot decode its contents");
}

void SetResourceParameter(ResourceParameter* slots, uint32_t name, const TString& value) {
    // Name 0 is refused because 0 marks an empty slot.
    if (!slots || name == 0) return;
    ResourceParameter* slot = nullptr;
    // The first pass reuses the slot already holding this name, so a later value replaces an
    // earlier one. Only then is an empty slot taken.
    for (unsigned i = 0; i < kResourceParameterCount && !slot; ++i)
        if (slots[i].name == name) slot = &slots[i];
    for (unsigned i = 0; i < kResourceParameterCount && !slot; ++i)
        if (slots[i].name == 0) slot = &slots[i];
    if (!slot) return;
    slot->name = name;
    slot->value = value;
    // The hash is recomputed so keyword comparisons match the new text.
    slot->value_hash = GenerateHashFromString(value.c_str());
}

void Resource::SetParameter(uint32_t name, const TString& value) {
    SetResourceParameter(parameters, name, value);
}

const TString* Resource::FindParameter(uint32_t name) const {
    for (const ResourceParameter& p : parameters)
        if (p.name != 0 && p.name == name) return &p.value;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Resources

Resources& Resources::Access() {
    // A function-local static, created on the first call.
    static Resources instance;
    return instance;
}

Resources::~Resources() {
    entries.Clear();
    delete progress;
}

void Resources::RegisterType(ResourceType type, ResourceEntryFactory factory) {
    // Out-of-range types are ignored; registering a type again replaces its factory.
    if (type > ResourceType_None && type < ResourceType_Count) factories[type] = factory;
}

Resource* Resources::CreateEntry(ResourceType type, unsigned id, const char* file_name,
                                 int path_kind) const {
    // Types with no registered factory give null, which callers treat as "no entry".
    if (type <= ResourceType_None || type >= ResourceType_Count || !factories[type]) return nullptr;
    return factories[type](type, id, file_name, path_kind);
}

void Resources::SetDisplaySize(int width, int height) {
    display_width = width;
    display_height = height;
}

bool Resources::Initialize() {
    // The parse runs once; later calls return its result until Clear() resets the flags.
    if (initialized) return loaded;
    Clear();
    initialized = true;
    ResourceParser parser(*this);
    const TString& path = PathBuilder::Access().BuildCPath("res.xml", PathID_Resources);
    // The parser builds each entry's path with the same PathBuilder, so this path is copied rather
    // than held by reference.
    TString copy(path);
    loaded = parser.ProcessFile(copy.c_str());
    return loaded;
}

void Resources::Clear() {
    entries.Clear();
    initialized = false;
    loaded = false;
}

void Resources::PurgeUnused() {
    for (Resource* entry : entries) entry->PurgeIfUnused();
}

void Resources::Sleep() {
    // Purging first drops payloads that only the registry holds. Only payloads still in use go to
    // sleep.
    for (Resource* entry : entries) entry->PurgeIfUnused();
    for (Resource* entry : entries) entry->Sleep();
}

bool Resources::WakeUp() {
    bool all = true;
    // Every entry is woken even after one fails; the result is true only if all succeed.
    for (Resource* entry : entries) {
        bool ok = entry->WakeUp();
        all = all && ok;
    }
    return all;
}

void Resources::InstallExternalResource(const char* name, const char* file, ResourceType type) {
    if (!name || !file) return;
    // The id is the hash of the name. An id already registered keeps its first entry, and the file
    // is used as given.
    unsigned id = GenerateHashFromString(name);
    if (Find(id)) return;
    Resource* entry = CreateEntry(type, id, file, PathID_AsIs);
    if (!entry) return;
    // An entry whose file is missing is deleted instead of registered.
    if (entry->Exists())
        Add(entry);
    else
        delete entry;
}

void Resources::Add(Resource* entry) {
    if (entry) entries.Add(entry);
}

Resource* Resources::Find(unsigned id) const {
    for (Resource* entry : entries)
        if (entry->GetId() == id) return entry;
    return nullptr;
}

bool Resources::Load(Resource* entry) {
    if (!entry) return false;
    // The progress callback fires only when this call created the payload, not when it woke an
    // existing one.
    bool was_empty = entry->GetPayload() == nullptr;
    if (!entry->LoadPayload()) return false;
    if (was_empty && progress) (*progress)(entry);
    return true;
}

void Resources::SetProgressCallback(const ClosureDispatcher_1<Resource*>* callback) {
    InstallClosure(progress, callback);
}

void Resources::ClearProgressCallback() {
    InstallClosure<ClosureDispatcher_1<Resource*>>(progress, nullptr);
}

// ---------------------------------------------------------------------------
// ResourceParser

namespace {

// Maps a group element name to its type. Any other name gives ResourceType_None, which
// DoStartElement reads as "not a group".
ResourceType TypeOfGroup(uint32_t hash) {
    switch (hash) {
        case HashConst("textures"): return ResourceType_Texture;
        case HashConst("music"): return ResourceType_Music;
        case HashConst("sounds"): return ResourceType_Sound;
        case HashConst("fonts"): return ResourceType_Font;
        case HashConst("models"): return ResourceType_Model;
        case HashConst("movies"): return ResourceType_Movie;
        case HashConst("particles"): return ResourceType_ParticleEffect;
        case HashConst("voxels"): return ResourceType_VoxelModel;
        default: return ResourceType_None;
    }
}

}  // namespace

ResourceParser::ResourceParser(Resources& r) : registry(r) {}

bool ResourceParser::ProcessFile(const char* path) {
    TString text;
    // A missing path, an unreadable file or an empty file fails at once.
    if (!path || !LoadFile(path, text, PathID_AsIs) || text.Empty()) return false;
    // A protected list that fails its checksum is damaged: parsing the
    // scrambled bytes would register nothing and still report success.
    if (!TextCrypt::DeCrypt(text)) return false;
    return Process(text);
}

bool ResourceParser::Process(const TString& text) {
    // State is reset so a reused parser starts outside any group or item.
    current_type = ResourceType_None;
    current_item = nullptr;
    skipping_item = false;
    ClearPending();
    return Parse(text.c_str());
}

void ResourceParser::ClearPending() {
    for (ResourceParameter& p : pending) p = ResourceParameter();
}

void ResourceParser::SetParam(unsigned name, const TString& value) {
    // Inside an item, the parameter belongs to that entry. Otherwise it becomes a group default in
    // pending, copied into each later item of the group.
    if (current_item) {
        current_item->SetParameter(name, value);
        return;
    }
    SetResourceParameter(pending, name, value);
}

bool ResourceParser::DoStartElement(const TString& name, const StringPairs& attributes) {
    uint32_t hash = GenerateHashFromString(name.c_str());
    const TString& value = attributes.ValueByNameI("value", 5);
    // Platform tags are consumed first. While a platform condition is off, every other element is
    // ignored.
    if (CheckForOSTagStart(hash, value)) return true;
    if (!ConditionEnabled()) return true;

    switch (hash) {
        case HashConst("res"):
            break;
        case HashConst("item"):
            StartItem(attributes);
            break;
        case HashConst("param"):
            // Parameters of an item that made no entry are dropped; otherwise, with current_item
            // null, they would become group defaults.
            if (skipping_item) break;
            // Outside a group there is nothing for a default to apply to.
            if (!current_item && current_type == ResourceType_None) break;
            SetParam(GenerateHashFromString(attributes.ValueByNameI("id", 2).c_str()), value);
            break;
        case HashConst("designed_for"):
            if (current_type == ResourceType_Texture && !skipping_item) DesignedFor(value);
            break;
        case HashConst("alias"): {
            // The target is found by the hash of value, so it must be listed earlier; an unknown
            // target adds no alias.
            Resource* target = registry.Find(GenerateHashFromString(value.c_str()));
            if (target) {
                unsigned id = GenerateHashFromString(attributes.ValueByNameI("id", 2).c_str());
                registry.Add(new Resource_Alias(id, target));
            }
            break;
        }
        default: {
            ResourceType type = TypeOfGroup(hash);
            // Only element names that name a group change the current type; other unknown elements
            // are ignored.
            if (type != ResourceType_None) current_type = type;
            break;
        }
    }
    return true;
}

bool ResourceParser::DoEndElement(const TString& name) {
    uint32_t hash = GenerateHashFromString(name.c_str());
    if (CheckForOSTagEnd(hash)) return true;
    if (!ConditionEnabled()) return true;
    // Closing an item stops parameters going to it.
    if (hash == HashConst("item")) {
        current_item = nullptr;
        skipping_item = false;
    } else if (TypeOfGroup(hash) != ResourceType_None) {
        // Closing a group clears its type and defaults so they do not carry into the next group.
        current_type = ResourceType_None;
        ClearPending();
    }
    return true;
}

void ResourceParser::StartItem(const StringPairs& attributes) {
    current_item = nullptr;
    // The parser starts in skipping state, so every early return below leaves the item's
    // parameters dropped.
    skipping_item = true;
    const TString& file = attributes.ValueByNameI("value", 5);
    const TString& given_id = attributes.ValueByNameI("id", 2);
    unsigned id;
    if (!given_id.Empty()) {
        id = GenerateHashFromString(given_id.c_str());
    } else {
        // Without an id attribute, the id is the hash of the file name up to its first dot:
        // "hero.anim.png" hashes "hero".
        const char* dot = strchr(file.c_str(), '.');
        TString stem(file.c_str(), dot ? uint32_t(dot - file.c_str()) : uint32_t(file.Length()));
        id = GenerateHashFromString(stem.c_str());
    }
    // Item files are resolved against the resource directory.
    Resource* entry = registry.CreateEntry(current_type, id, file.c_str(), PathID_Resources);
    if (!entry) return;
    if (!entry->Exists()) {
        delete entry;
        return;
    }
    // Pending slots fill from the front and are never cleared singly, so the first empty slot ends
    // the copy.
    for (const ResourceParameter& p : pending) {
        if (p.name == 0) break;
        entry->SetParameter(p.name, p.value);
    }
    registry.Add(entry);
    current_item = entry;
    skipping_item = false;
}

void ResourceParser::DesignedFor(const TString& value) {
    // The down scale is the smaller whole ratio of the design size to the display. On a 1280x720
    // display, "2560,1440" gives 2 and "1920,1440" gives min(1, 2) = 1.
    int vw = registry.DisplayWidth(), vh = registry.DisplayHeight();
    // Before a display exists there is nothing to scale for.
    if (vw <= 0 || vh <= 0) return;
    int width = vw, height = vh;
    // Fields sscanf cannot read keep the display size, so their ratio is 1.
    sscanf(value.c_str(), "%d,%d", &width, &height);
    int fx = width / vw, fy = height / vh;
    TString text;
    text.Printf("%d", fx < fy ? fx : fy);
    // The result goes to the current item, or to the group defaults when no item is open.
    SetParam(HashConst("down_scale"), text);
}

}  // namespace KW
