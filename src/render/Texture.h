// SPDX-License-Identifier: GPL-3.0-or-later
// KW::Texture, KW::Texture2D: images on the GPU.
//
// A Texture2D is made from a PNG or JPEG file (CreateFromData) or from RGBA
// pixels in memory (CreateFromPixels). Before the upload the pixels may be
// premultiplied, doubled in size, run through the named manipulators, padded
// or resampled to a size the driver accepts, and shrunk by the
// design-resolution divisor. The res.xml parameters (filter, repeat,
// premultiply, manipulator, down_scale) are applied beforehand with
// ApplyParameters.
//
// Padding keeps the image at the top-left of a larger power-of-two texture;
// the texture then carries a UV factor that Bind() hands to the render layer,
// so texture coordinates 0..1 still span the image.
#pragma once

#include <cstdint>
#include <vector>

#include "render/GLObject.h"
#include "render/Image.h"
#include "render/RAL.h"
#include "foundation/Vector.h"

namespace KW {

class FileData;
class Texture;

class Texture : public GLObject {
public:
    Texture() = default;
    ~Texture() override;

    void Delete() override;
    bool Create() override;
    void ApplyParameters(const ResourceParameter* params, unsigned count) override;

    // Image size after decoding and upscaling, before padding.
    unsigned GetWidth() const { return width; }
    unsigned GetHeight() const { return height; }
    // Size of the GL storage last uploaded (after padding, clamping and the
    // divisor); 0 before the first upload.
    unsigned GetStoredWidth() const { return stored_width; }
    unsigned GetStoredHeight() const { return stored_height; }
    bool UsesUVFactor() const { return uses_uv_factor; }
    const float* GetUVFactor() const { return uv_factor; }

    RAL::TextureFilter GetFilter() const { return filter; }
    RAL::TextureWrap GetWrap() const { return wrap; }
    bool GetMipmaps() const { return mipmaps; }
    bool IsPremultiplied() const { return premultiplied; }
    // Whether every texel of the last upload is the same colour (then drawing
    // with that colour instead of the texture shows the same), and which
    // (RGBA 0..255, premultiplied as uploaded).
    bool IsPlain() const { return plain; }
    const unsigned char* PlainColour() const { return plain_colour; }
    unsigned GetUpscaleFactor() const { return upscale_factor; }
    unsigned GetDownScale() const { return down_scale; }
    unsigned GetManipulator() const { return manipulator; }

    void SetFilter(RAL::TextureFilter f, bool with_mipmaps) {
        filter = f;
        mipmaps = with_mipmaps;
    }
    void SetWrap(RAL::TextureWrap w) { wrap = w; }
    void SetPremultiplied(bool on) { premultiplied = on; }
    void SetUpscaleFactor(unsigned factor) { upscale_factor = factor; }
    void SetDownScale(unsigned divisor) { down_scale = divisor; }
    void SetManipulator(unsigned name_hash) { manipulator = name_hash; }
    float GetScale() const { return scale; }
    void SetScale(float s) { scale = s; }

protected:
    unsigned width = 0;
    unsigned height = 0;
    unsigned depth = 0;
    RAL::TextureFilter filter = RAL::Filter_Linear;
    RAL::TextureWrap wrap = RAL::Wrap_ClampToEdge;
    float uv_factor[3] = {1.0f, 1.0f, 1.0f};
    bool uses_uv_factor = false;
    bool mipmaps = false;
    bool premultiplied = false;
    float scale = 1.0f;
    unsigned upscale_factor = 0;
    unsigned down_scale = 1;
    unsigned manipulator = 0;
    unsigned stored_width = 0;
    unsigned stored_height = 0;
    bool plain = false;
    unsigned char plain_colour[4] = {};
};

class Texture2D : public Texture {
public:
    explicit Texture2D(unsigned resource_id = 0) : id(resource_id) {}

    void Bind() override;

    // Decodes the file (by its type: PNG or JPEG) and uploads it. False when
    // the file does not decode, has no pixels, or no GL name can be had.
    bool CreateFromData(const FileData& file);
    // The same from RGBA pixels already in memory (width * height * 4 bytes;
    // the buffer is used up). JPEG data is never premultiplied, hence the
    // flag.
    bool CreateFromPixels(std::vector<unsigned char>& pixels, unsigned image_width,
                          unsigned image_height, bool from_jpeg = false);

    unsigned GetId() const { return id; }

private:
    unsigned id;
};

// ---------------------------------------------------------------------------
// Manipulators: named filters a texture asks for with its "manipulator"
// parameter. The game installs none; applications that want them install
// them into texture_manipulators at start.

class TextureManipulator {
public:
    explicit TextureManipulator(const char* name);
    virtual ~TextureManipulator() = default;

    void Apply(Texture* texture, unsigned& width, unsigned& height,
               std::vector<unsigned char>& pixels) {
        DoApply(texture, width, height, pixels);
    }
    unsigned NameHash() const { return name_hash; }

protected:
    virtual void DoApply(Texture* texture, unsigned& width, unsigned& height,
                         std::vector<unsigned char>& pixels) = 0;

private:
    unsigned name_hash;
};

// "c64": nearest filtering, a lower resolution and the retro palette.
class TextureManipulator_C64 : public TextureManipulator {
public:
    TextureManipulator_C64() : TextureManipulator("c64") {}

protected:
    void DoApply(Texture* texture, unsigned& width, unsigned& height,
                 std::vector<unsigned char>& pixels) override;
};

// "blacktrans": black becomes transparent, near-black keeps its blue as
// alpha.
class TextureManipulator_BlackTrans : public TextureManipulator {
public:
    TextureManipulator_BlackTrans() : TextureManipulator("blacktrans") {}

protected:
    void DoApply(Texture* texture, unsigned& width, unsigned& height,
                 std::vector<unsigned char>& pixels) override;
};

class TextureManipulators {
public:
    TextureManipulators() = default;
    ~TextureManipulators() { Clear(); }
    TextureManipulators(const TextureManipulators&) = delete;
    TextureManipulators& operator=(const TextureManipulators&) = delete;

    // Takes ownership.
    void Install(TextureManipulator* manipulator);
    // Deletes the manipulators, last first.
    void Clear();
    // Runs, in installation order, every manipulator named by the texture's
    // manipulator field (none when it is 0).
    void Apply(Texture* texture, unsigned& width, unsigned& height,
               std::vector<unsigned char>& pixels);
    unsigned Count() const { return unsigned(list.size()); }

private:
    std::vector<TextureManipulator*> list;
};

extern TextureManipulators texture_manipulators;

}  // namespace KW
