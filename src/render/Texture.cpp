// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/Texture.h"

#include <climits>
#include <cstdlib>
#include <utility>

#include "data/Files.h"
#include "foundation/Hash.h"
#include "foundation/MathHelpers.h"
#include "render/Image.h"
#include "render/ImageScaler.h"
#include "resources/ResourceParameter.h"

namespace KW {

// The one shared list that every Texture2D upload consults. Its destructor deletes whatever was
// installed.
TextureManipulators texture_manipulators;

namespace {

// Zero is excluded explicitly, and n & (n - 1) clears the lowest set bit: 8 & 7 is 0, so 8 passes,
// while 6 & 5 is 4, so 6 fails.
bool IsPowerOf2(unsigned n) { return n != 0 && (n & (n - 1)) == 0; }

// Runs a scaler from the image in pixels to new_w x new_h and swaps the
// result in. False (pixels unchanged) when the scaler fails.
bool Rescale(ImageScaler& scaler, std::vector<unsigned char>& pixels, unsigned& w, unsigned& h,
             unsigned new_w, unsigned new_h) {
    std::vector<unsigned char> out;
    try {
        // An allocation failure is turned into a plain false here, so a huge target size fails the
        // upload instead of throwing.
        out.resize(size_t(new_w) * size_t(new_h) * 4);
    } catch (...) {
        return false;
    }
    // Each RGBA pixel is handled as one unsigned word, both in the source and in the output.
    unsigned* dst = reinterpret_cast<unsigned*>(out.data());
    if (!scaler.Process(dst, new_w, new_h, reinterpret_cast<const unsigned*>(pixels.data()), w, h))
        return false;
    // The swap happens only after the scaler succeeds, so on any failure the pixels and the sizes
    // keep their old values.
    pixels.swap(out);
    w = new_w;
    h = new_h;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Texture

Texture::~Texture() {
    // Delete() zeroes the handle, so a texture that was already deleted is not freed a second time
    // here.
    if (handle) RAL::DeleteTextures(1, &handle);
}

void Texture::Delete() {
    if (handle) RAL::DeleteTextures(1, &handle);
    handle = 0;
    // Clears plain because the uniform-colour result belonged to the storage that has just been
    // freed.
    plain = false;
}

bool Texture::Create() {
    // An existing name is reused, so uploading again replaces the storage in place.
    if (!handle) RAL::GenTextures(1, &handle);
    return handle != 0;
}

void Texture::ApplyParameters(const ResourceParameter* params, unsigned count) {
    if (!params) return;
    for (unsigned i = 0; i < count; ++i) {
        const ResourceParameter& p = params[i];
        switch (p.name) {
            // Unknown filter values leave the current filter untouched.
            case HashConst("filter"): {
                switch (p.value_hash) {
                    case HashConst("nearest"):
                        SetFilter(RAL::Filter_Nearest, false);
                        break;
                    case HashConst("bilinear"):
                    case HashConst("default"):
                        SetFilter(RAL::Filter_Linear, false);
                        break;
                    case HashConst("bilinear2x"):
                        SetFilter(RAL::Filter_Linear, false);
                        upscale_factor = 2;
                        break;
                    case HashConst("bilinear_mipmap"):
                        SetFilter(RAL::Filter_LinearMipmapNearest, true);
                        break;
                    case HashConst("trilinear_mipmap"):
                        SetFilter(RAL::Filter_LinearMipmapLinear, true);
                        break;
                    default:
                        break;
                }
                // A mipmapped filter falls back to plain linear filtering without mipmaps when the
                // render layer cannot build mipmaps.
                if (mipmaps && !RAL::SupportsMipmapping()) SetFilter(RAL::Filter_Linear, false);
                break;
            }
            case HashConst("repeat"):
                if (p.value_hash == HashConst("repeat"))
                    wrap = RAL::Wrap_Repeat;
                else if (p.value_hash == HashConst("clamp"))
                    wrap = RAL::Wrap_ClampToEdge;
                break;
            case HashConst("premultiply"):
                // Any value other than "true" turns premultiplication off.
                premultiplied = p.value_hash == HashConst("true");
                break;
            case HashConst("manipulator"):
                // Only a hash is stored. It is later matched against each installed manipulator's
                // NameHash().
                manipulator = GenerateHashFromString(p.value.c_str());
                break;
            case HashConst("down_scale"): {
                // strtol yields 0 for text that is not a number. That 0, like 1, is below the
                // divisor check in CreateFromPixels, so the texture is not shrunk. A negative
                // value becomes 1, and a value too large is clamped to UINT_MAX.
                long v = strtol(p.value.c_str(), nullptr, 10);
                down_scale = v < 0 ? 1u : v > long(UINT_MAX) ? UINT_MAX : unsigned(v);
                break;
            }
            default:
                break;
        }
    }
}

// ---------------------------------------------------------------------------
// Texture2D

void Texture2D::Bind() {
    // A padded texture hands its UV factor to the render layer, so coordinates from 0 to 1 cover
    // only the image part of the storage.
    if (uses_uv_factor)
        RAL::TexBind2D(handle, uv_factor);
    else
        RAL::TexBind2D(handle);
}

bool Texture2D::CreateFromData(const FileData& file) {
    DecodedImage image;
    if (!DecodeImage(file, image)) return false;
    // JPEG data is passed with the flag set, so it skips premultiplication.
    return CreateFromPixels(image.pixels, image.width, image.height,
                            file.file_type == FileType_JPEG);
}

bool Texture2D::CreateFromPixels(std::vector<unsigned char>& pixels, unsigned w, unsigned h,
                                 bool from_jpeg) {
    // Rejects empty images and buffers whose size is not exactly width * height * 4 before any GL
    // name is taken.
    if (w == 0 || h == 0 || pixels.size() != size_t(w) * size_t(h) * 4) return false;
    if (!Create()) return false;

    // A texture created again (after a sleep) starts without the padding of
    // its last upload.
    uses_uv_factor = false;
    uv_factor[0] = uv_factor[1] = uv_factor[2] = 1.0f;

    if (premultiplied && !from_jpeg)
        PremultipyAlpha(reinterpret_cast<unsigned*>(pixels.data()), w * h);

    if (upscale_factor != 0) {
        ImageScaler_Simple doubler;
        // Any factor that is not zero goes through the simple scaler. The product is computed in
        // 64 bits so that an overflow is caught before the cast back to unsigned.
        uint64_t up_w = uint64_t(w) * upscale_factor, up_h = uint64_t(h) * upscale_factor;
        if (up_w > UINT_MAX || up_h > UINT_MAX ||
            !Rescale(doubler, pixels, w, h, unsigned(up_w), unsigned(up_h)))
            return false;
    }

    width = w;
    height = h;
    // A manipulator may change the filter, wrap, scale or divisor, for example c64 sets nearest
    // filtering. Saving them here and calling restore() on every exit means those changes affect
    // only this upload, and the values from ApplyParameters stay in place for the next one.
    const RAL::TextureFilter saved_filter = filter;
    const bool saved_mipmaps = mipmaps;
    const RAL::TextureWrap saved_wrap = wrap;
    const float saved_scale = scale;
    const unsigned saved_down_scale = down_scale;
    auto restore = [&]() {
        filter = saved_filter;
        mipmaps = saved_mipmaps;
        wrap = saved_wrap;
        scale = saved_scale;
        down_scale = saved_down_scale;
    };

    texture_manipulators.Apply(this, w, h, pixels);
    // A manipulator can change the size, so the size consistency is checked again here.
    if (w == 0 || h == 0 || pixels.size() != size_t(w) * size_t(h) * 4) {
        restore();
        return false;
    }

    bool need_pot, need_square;
    // Mipmaps always need power-of-two sides. They also need square sides when the render layer
    // lacks non-square mipmaps. Repeat wrapping forces power-of-two sides when the render layer
    // lacks non-power-of-two repeat.
    if (mipmaps) {
        need_pot = true;
        need_square = !RAL::SupportsNonSquareMipmaps();
    } else {
        need_square = false;
        need_pot = !RAL::SupportsNPOTTextures();
    }
    if (wrap == RAL::Wrap_Repeat && !RAL::SupportsNPOTRepeat()) need_pot = true;

    // The filter, mipmap and wrap calls below act on the texture that is bound, so Bind must come
    // first.
    Bind();
    RAL::TexFilter2D(filter);
    RAL::TexGenMipmaps2D(mipmaps);
    RAL::TexWrap2D(wrap, wrap);

    if ((need_pot && (!IsPowerOf2(w) || !IsPowerOf2(h))) || (need_square && w != h)) {
        // A 300x200 image becomes 512x256, or 512x512 when square sides are required. A zero
        // result means no power of two fits, and the upload fails.
        unsigned new_w = NextPowerOf2(w), new_h = NextPowerOf2(h);
        if (need_square) new_w = new_h = new_w > new_h ? new_w : new_h;
        if (new_w == 0 || new_h == 0) {
            restore();
            return false;
        }
        if (wrap == RAL::Wrap_Repeat) {
            // A repeating texture tiles its whole storage: padding would show
            // the transparent margin between the copies, so stretch instead.
            ImageScaler_BoxAvg box;
            if (!Rescale(box, pixels, w, h, new_w, new_h)) {
                restore();
                return false;
            }
        } else {
            ImageScaler_Crop crop;
            if (!Rescale(crop, pixels, w, h, new_w, new_h)) {
                restore();
                return false;
            }
            uv_factor[0] = crop.XRatio();
            uv_factor[1] = crop.YRatio();
            uv_factor[2] = 1.0f;
            uses_uv_factor = true;
            // The texture was bound above without a factor; the render layer
            // skips a bind of the texture it already has, so the factor is
            // handed over here or the next draw would not see it.
            RAL::SetUVFactor(uv_factor);
        }
    }

    unsigned max_w = unsigned(RAL::MaxTextureWidth()), max_h = unsigned(RAL::MaxTextureHeight());
    // Each side is shrunk to the driver's maximum independently. This runs after padding, so the
    // power-of-two storage can be rescaled again here.
    if (w > max_w || h > max_h) {
        ImageScaler_BoxAvg box;
        if (!Rescale(box, pixels, w, h, w > max_w ? max_w : w, h > max_h ? max_h : h)) {
            restore();
            return false;
        }
    }

    RAL::GetError();
    unsigned divisor = down_scale;
    // The divisor only acts on textures at least 128 on both sides. For example, 1024x512 with
    // divisor 2 becomes 512x256.
    if (divisor >= 2 && w >= 128 && h >= 128 && w / divisor > 0 && h / divisor > 0) {
        // A divisor larger than a side would leave nothing: such a texture
        // keeps its size.
        ImageScaler_BoxAvg box;
        if (!Rescale(box, pixels, w, h, w / divisor, h / divisor)) {
            restore();
            return false;
        }
    }
    const unsigned char* last = &pixels[pixels.size() - 4];
    plain = true;
    // Each byte is compared with the same channel (i & 3) of the last pixel. The loop stops at the
    // first difference, and the check covers padding as well.
    for (size_t i = 0; plain && i < pixels.size(); ++i) plain = pixels[i] == last[i & 3];
    for (unsigned k = 0; k < 4; ++k) plain_colour[k] = last[k];
    RAL::ConvertPixels(int(w), int(h), RAL::TextureFormat_RGBA, RAL::TextureData_UnsignedByte, pixels.data());
    RAL::TexImage2D(RAL::TextureFormat_RGBA, int(w), int(h), RAL::TextureData_UnsignedByte, pixels.data());
    RAL::GetError();
    stored_width = w;
    stored_height = h;

    restore();
    // Swapping with an empty vector frees the caller's buffer, which is why the header says the
    // buffer is used up.
    std::vector<unsigned char>().swap(pixels);
    return true;
}

// ---------------------------------------------------------------------------
// Manipulators

TextureManipulator::TextureManipulator(const char* name)
    : name_hash(GenerateHashFromString(name)) {}

void TextureManipulator_C64::DoApply(Texture* texture, unsigned& w, unsigned& h,
                                     std::vector<unsigned char>& pixels) {
    // The filter set here is undone by restore() once the upload is done.
    if (texture) texture->SetFilter(RAL::Filter_Nearest, false);
    unsigned new_w, new_h;
    // Small images keep their height and halve their width. Otherwise 640x480 becomes 213x320, a
    // third of the width and two thirds of the height.
    if (w < 300 || h < 256) {
        new_w = w / 2;
        new_h = h;
    } else {
        new_w = w / 3;
        new_h = unsigned(uint64_t(h) * 2 / 3);
    }
    ImageScaler_C64 c64;
    // The result is ignored. If the rescale fails, the pixels and size stay as they were.
    Rescale(c64, pixels, w, h, new_w, new_h);
}

void TextureManipulator_BlackTrans::DoApply(Texture*, unsigned& w, unsigned& h,
                                            std::vector<unsigned char>& pixels) {
    size_t n = size_t(w) * h;
    // A buffer shorter than the stated size is left untouched.
    if (pixels.size() < n * 4) return;
    unsigned* p = reinterpret_cast<unsigned*>(pixels.data());
    for (size_t i = 0; i < n; ++i) {
        // The low byte is read as red and the third byte as blue. Pure black becomes a fully zero
        // pixel.
        unsigned rgb = p[i] & 0xFFFFFF;
        if (rgb == 0) {
            p[i] = 0;
            continue;
        }
        unsigned r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb >> 16;
        // For near-black pixels, the alpha byte is replaced by the blue value.
        if (r <= 11 && g <= 41 && b <= 41) p[i] = rgb | (b << 24);
    }
}

void TextureManipulators::Install(TextureManipulator* m) {
    if (m) list.push_back(m);
}

void TextureManipulators::Clear() {
    while (!list.empty()) {
        delete list.back();
        list.pop_back();
    }
    // Swapping with an empty vector also releases the list's storage.
    std::vector<TextureManipulator*>().swap(list);
}

void TextureManipulators::Apply(Texture* texture, unsigned& w, unsigned& h,
                                std::vector<unsigned char>& pixels) {
    // A manipulator value of 0 means none is requested. If several installed manipulators share
    // the hash, each of them runs in turn.
    if (!texture || texture->GetManipulator() == 0) return;
    for (TextureManipulator* m : list)
        if (m->NameHash() == texture->GetManipulator()) m->Apply(texture, w, h, pixels);
}

}  // namespace KW
