// SPDX-License-Identifier: GPL-3.0-or-later
// KW::Resource: one entry of the resource registry (see Resources.h).
//
// An entry knows the file of its asset and up to eight parameters from
// res.xml, and creates the asset object (its payload) on first use. The
// payload is reference counted: the entry holds one reference, users add
// theirs. TResource<T> is the entry for one payload class; Resource_Alias
// is a second name for an existing entry.
#pragma once

#include <cstdint>

#include "data/Files.h"
#include "foundation/RefCounting.h"
#include "foundation/TString.h"
#include "resources/ResourceParameter.h"

namespace KW {

enum ResourceType {
    ResourceType_None = 0,
    ResourceType_Texture = 1,
    ResourceType_Music = 2,
    ResourceType_Sound = 3,
    ResourceType_Font = 4,
    ResourceType_Model = 5,
    ResourceType_Movie = 6,
    ResourceType_ParticleEffect = 7,
    ResourceType_VoxelModel = 8,
    ResourceType_Count
};

class Resource {
public:
    // The file name is lower-cased unless it names a directory ('/'), then
    // resolved against path_kind.
    Resource(unsigned id, const char* file_name, int path_kind);
    virtual ~Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    // Drops the payload when only the registry holds it.
    virtual void PurgeIfUnused() = 0;
    // Creates the payload from the file if there is none (else wakes it up).
    virtual bool LoadPayload() = 0;
    // Releases the payload's GPU or audio object; the payload stays.
    virtual void Sleep() = 0;
    // Re-creates a sleeping payload from its file.
    virtual bool WakeUp() = 0;
    // Null while not loaded.
    virtual RefCounting* GetPayload() const = 0;
    virtual ResourceType GetType() const = 0;

    unsigned GetId() const { return id; }
    const TString& GetPath() const { return path; }
    bool Exists() const;

    // Sets a parameter: the slot already holding the name, else the first
    // empty one; with all eight slots taken by other names it is ignored.
    void SetParameter(uint32_t name, const TString& value);
    // The value of a parameter, or null.
    const TString* FindParameter(uint32_t name) const;
    const ResourceParameter* Parameters() const { return parameters; }

protected:
    // Tell the log (once per file and reason) why the payload did not load;
    // both return false.
    bool ReportReadFailure() const;
    bool ReportDecodeFailure() const;
    void ReportLoaded() const;

    unsigned id;
    TString path;
    ResourceParameter parameters[kResourceParameterCount];
};

// A second id for an entry listed before it. Every operation goes to the
// target; deleting the alias leaves the target alone.
class Resource_Alias : public Resource {
public:
    Resource_Alias(unsigned alias_id, Resource* target_entry)
        : Resource(alias_id, "", 8), target(target_entry) {}

    void PurgeIfUnused() override { target->PurgeIfUnused(); }
    bool LoadPayload() override { return target->LoadPayload(); }
    void Sleep() override { target->Sleep(); }
    bool WakeUp() override { return target->WakeUp(); }
    RefCounting* GetPayload() const override { return target->GetPayload(); }
    ResourceType GetType() const override { return target->GetType(); }

    Resource* Target() const { return target; }

private:
    Resource* target;
};

// How an entry treats its payload class while the contexts come and go.
enum ResourcePayloadSleep {
    ResourcePayloadSleep_Sleep,   // payload->Sleep() (GL objects)
    ResourcePayloadSleep_Delete,  // payload->Delete() (audio buffers)
    ResourcePayloadSleep_None,    // nothing to release
};

// Textures and fonts: GL objects, re-created from the file on wake-up,
// res.xml parameters applied. Specialised below for the other payloads; the
// payload classes only need to be declared here.
template <class T>
struct ResourcePayloadTraits {
    static constexpr ResourcePayloadSleep sleep = ResourcePayloadSleep_Sleep;
    static constexpr bool recreate_on_wake = true;
    static constexpr bool apply_parameters = true;
};

class Sound;
class Song_Ogg;
class ParticleEffect_Combi;
class VoxelModel;

template <>
struct ResourcePayloadTraits<Sound> {
    static constexpr ResourcePayloadSleep sleep = ResourcePayloadSleep_Delete;
    static constexpr bool recreate_on_wake = true;
    static constexpr bool apply_parameters = true;
};
template <>
struct ResourcePayloadTraits<Song_Ogg> {
    static constexpr ResourcePayloadSleep sleep = ResourcePayloadSleep_Delete;
    static constexpr bool recreate_on_wake = true;
    static constexpr bool apply_parameters = true;
};
template <>
struct ResourcePayloadTraits<ParticleEffect_Combi> {
    static constexpr ResourcePayloadSleep sleep = ResourcePayloadSleep_None;
    static constexpr bool recreate_on_wake = false;
    static constexpr bool apply_parameters = false;
};
template <>
struct ResourcePayloadTraits<VoxelModel> {
    static constexpr ResourcePayloadSleep sleep = ResourcePayloadSleep_None;
    static constexpr bool recreate_on_wake = false;
    static constexpr bool apply_parameters = true;
};

// The entry of one payload class. T derives from RefCounting and has
// T(unsigned id), CreateFromData(const FileData&) -> bool, IsCreated(), and
// as its traits ask ApplyParameters(params, count), Sleep() or Delete().
template <class T>
class TResource : public Resource {
public:
    TResource(unsigned id_, const char* file_name, int path_kind, ResourceType type_)
        : Resource(id_, file_name, path_kind), type(type_) {}
    ~TResource() override {
        if (payload) payload->Release();
    }

    void PurgeIfUnused() override {
        if (payload && payload->RefCount() == 1) {
            payload->Release();
            payload = nullptr;
        }
    }

    bool LoadPayload() override {
        if (payload) return WakeUp();
        FileData file(path.c_str(), PathID_AsIs);
        if (!file.data) return ReportReadFailure();
        payload = new T(id);
        if constexpr (ResourcePayloadTraits<T>::apply_parameters)
            payload->ApplyParameters(parameters, kResourceParameterCount);
        if (!payload->CreateFromData(file)) {
            payload->Release();
            payload = nullptr;
            return ReportDecodeFailure();
        }
        ReportLoaded();
        return true;
    }

    void Sleep() override {
        if (!payload) return;
        if constexpr (ResourcePayloadTraits<T>::sleep == ResourcePayloadSleep_Sleep)
            payload->Sleep();
        else if constexpr (ResourcePayloadTraits<T>::sleep == ResourcePayloadSleep_Delete)
            payload->Delete();
    }

    bool WakeUp() override {
        if constexpr (ResourcePayloadTraits<T>::recreate_on_wake) {
            if (payload && !payload->IsCreated()) {
                FileData file(path.c_str(), PathID_AsIs);
                if (!file.data) return ReportReadFailure();
                return payload->CreateFromData(file) || ReportDecodeFailure();
            }
        }
        return true;
    }

    RefCounting* GetPayload() const override { return payload; }
    T* Payload() const { return payload; }
    ResourceType GetType() const override { return type; }

private:
    T* payload = nullptr;
    ResourceType type;
};

// Makes the entry for one payload type. The registry knows no payload
// class: each payload module registers its factory with the registry
// (Resources::RegisterType). The entry is not checked for its file.
using ResourceEntryFactory = Resource* (*)(ResourceType type, unsigned id, const char* file_name,
                                          int path_kind);

// The factory of every payload class T: a TResource<T>.
template <class T>
Resource* MakeResourceEntry(ResourceType type, unsigned id, const char* file_name,
                                  int path_kind) {
    return new TResource<T>(id, file_name, path_kind, type);
}

}  // namespace KW
