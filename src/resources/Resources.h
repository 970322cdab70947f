// SPDX-License-Identifier: GPL-3.0-or-later
// KW::Resources: the registry of named assets described by res.xml.
//
// Assets (textures, fonts, sounds, songs, particle effects, voxel models) are
// found by the hash of their name, loaded on first use, reference counted,
// purged when unused, and put to sleep and woken with the GL and audio
// contexts.
//
// Using an asset:
//   Texture2D* t = Resources::Access().Acquire<Texture2D>(GenerateHashFromString("title"));
//   ... t->Bind() ...
//   t->Release();
// or, step by step, Find() the entry, Load() it and take GetPayload() with a
// reference of your own.
//
// KW::ResourceParser reads res.xml:
//   <res>
//     <textures>
//       <designed_for value="2048,1536"/>     down_scale for the group
//       <param id="filter" value="nearest"/>   default for the items below
//       <item value="title.png"/>              id "title"
//       <item id="logo" value="gfx/Logo.png"><param id="premultiply" value="true"/></item>
//     </textures>
//     <sounds> ... </sounds>   also music, fonts, particles, voxels
//     <alias id="title2" value="title"/>
//   </res>
// Items whose file is missing are left out without a message, and so are items
// of a type no payload module has registered (RegisterType).
//
// The registry sits below its payloads: render, audio and voxel register
// their factories (RegisterRenderResourceTypes, ...), and whoever sets the
// display tells the registry its size for designed_for.
#pragma once

#include "data/SimpleXML.h"
#include "foundation/Array.h"
#include "foundation/Closure.h"
#include "resources/Resource.h"

namespace KW {

class Resources {
public:
    static Resources& Access();
    Resources() = default;
    ~Resources();
    Resources(const Resources&) = delete;
    Resources& operator=(const Resources&) = delete;

    // The factory for entries of a type; types without one are skipped.
    // Registrations survive Clear.
    void RegisterType(ResourceType type, ResourceEntryFactory factory);
    // A new entry of the type (not checked for its file), or null when the
    // type has no factory.
    Resource* CreateEntry(ResourceType type, unsigned id, const char* file_name,
                          int path_kind) const;
    // The display size the textures' designed_for scales against; 0 (the
    // default) until a display exists, which scales nothing.
    void SetDisplaySize(int width, int height);
    int DisplayWidth() const { return display_width; }
    int DisplayHeight() const { return display_height; }

    // Reads res.xml from the data directory on the first call; later calls
    // return the first result.
    bool Initialize();
    // Deletes every entry (last first); Initialize reads the list again.
    void Clear();
    void PurgeUnused();
    // Purges, then puts every payload to sleep.
    void Sleep();
    // Wakes every entry, even after one failed; true when all succeeded.
    bool WakeUp();
    // Adds an entry for a file outside the list (path as given), unless the
    // name is taken or the file does not exist.
    void InstallExternalResource(const char* name, const char* file, ResourceType type);

    // The registry owns what is added.
    void Add(Resource* entry);
    // The first entry with the id, or null.
    Resource* Find(unsigned id) const;
    unsigned Count() const { return entries.Count(); }
    Resource* Get(unsigned index) const { return index < entries.Count() ? entries[index] : nullptr; }
    bool IsInitialized() const { return initialized; }
    bool IsLoaded() const { return loaded; }

    // Loads the entry's payload; the progress callback hears of each payload
    // a user caused to be created.
    bool Load(Resource* entry);
    // Find, Load and one reference for the caller, who releases it. Null
    // when the asset is missing, fails to load or is of another class.
    template <class T>
    T* Acquire(unsigned id) {
        Resource* entry = Find(id);
        if (!entry || !Load(entry)) return nullptr;
        T* payload = dynamic_cast<T*>(entry->GetPayload());
        if (payload) payload->AddRef();
        return payload;
    }

    // Called with each entry whose payload a user caused to be loaded (the
    // game manager keeps streamed music playing during long loads).
    void SetProgressCallback(const ClosureDispatcher_1<Resource*>* callback);
    void ClearProgressCallback();
    bool HasProgressCallback() const { return progress != nullptr; }

private:
    OwnedArray<Resource> entries;
    ResourceEntryFactory factories[ResourceType_Count] = {};
    int display_width = 0;
    int display_height = 0;
    bool initialized = false;
    bool loaded = false;
    ClosureDispatcher_1<Resource*>* progress = nullptr;
};

class ResourceParser : public SimpleXML {
public:
    explicit ResourceParser(Resources& registry);

    // Reads the whole file (plain or protected text) and parses it. False
    // for an empty or unreadable file and for protected text that does not
    // decode.
    bool ProcessFile(const char* path);
    // Parses text already in memory (not decoded).
    bool Process(const TString& text);
    // A parameter on the current item, or a default of the current group.
    void SetParam(unsigned name, const TString& value);

    bool DoStartElement(const TString& name, const StringPairs& attributes) override;
    bool DoEndElement(const TString& name) override;

private:
    void StartItem(const StringPairs& attributes);
    void DesignedFor(const TString& value);
    void ClearPending();

    Resources& registry;
    Resource* current_item = nullptr;
    // Inside an item that was left out: its params belong to nobody.
    bool skipping_item = false;
    ResourceType current_type = ResourceType_None;
    ResourceParameter pending[kResourceParameterCount];
};

}  // namespace KW
