// SPDX-License-Identifier: GPL-3.0-or-later
// KW::GLObject: the base of every object that owns a GL resource (textures,
// fonts). The resource registry drives their life through this interface:
// Create builds the GL object from the data the object keeps, Sleep drops it
// when the context goes away, Create brings it back after the wake-up.
#pragma once

#include <cstdint>

#include "foundation/RefCounting.h"

namespace KW {

struct ResourceParameter;

class GLObject : public RefCounting {
public:
    GLObject() = default;
    ~GLObject() override = default;

    // Releases the GL object and sets the handle to 0.
    virtual void Delete() = 0;
    virtual void Sleep() { Delete(); }
    virtual bool IsCreated() const { return handle != 0; }
    virtual bool Create() = 0;
    virtual void Bind() = 0;
    virtual void ApplyParameters(const ResourceParameter* params, unsigned count);

    uint32_t GetHandle() const { return handle; }

protected:
    uint32_t handle = 0;
};

}  // namespace KW
