// SPDX-License-Identifier: GPL-3.0-or-later
// A scratch data directory for registry tests: res.xml and asset files are
// written there, the registry is emptied on the way in and out.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "data/Paths.h"
#include "data/TempDir.h"
#include "foundation/Hash.h"
#include "core/EngineResources.h"
#include "resources/Resources.h"

namespace restest {

class ScratchRegistry {
public:
    ScratchRegistry() {
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, dir.path.c_str());
        KW::Resources::Access().Clear();
        KW::RegisterEngineResourceTypes(KW::Resources::Access());
        saved_w = KW::Resources::Access().DisplayWidth();
        saved_h = KW::Resources::Access().DisplayHeight();
        SetViewport(1024, 768);
    }
    ~ScratchRegistry() {
        KW::Resources::Access().Clear();
        KW::PathBuilder::Access().SetPrefix(KW::PathID_Resources, "");
        SetViewport(saved_w, saved_h);
    }
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;

    static void SetViewport(int w, int h) {
        KW::Resources::Access().SetDisplaySize(w, h);
    }

    // Parses a res.xml text into the registry.
    bool Parse(const std::string& xml) {
        KW::ResourceParser parser(KW::Resources::Access());
        return parser.Process(KW::TString(xml.c_str()));
    }

    static KW::Resource* Find(const char* name) {
        return KW::Resources::Access().Find(KW::GenerateHashFromString(name));
    }

    // The text of a parameter of an entry, "<none>" when unset.
    static std::string Param(const char* entry, const char* param) {
        KW::Resource* r = Find(entry);
        if (!r) return "<no entry>";
        const KW::TString* v = r->FindParameter(KW::GenerateHashFromString(param));
        return v ? v->c_str() : "<none>";
    }

    void Touch(const std::string& name, const std::string& bytes = "x") const {
        dir.Write(name, bytes);
    }

    TempDir dir;
    int saved_w = 0, saved_h = 0;
};

class RegistryTest : public testing::Test, public ScratchRegistry {};

}  // namespace restest
