// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/OggVorbisStream.h"

#include <cstdio>
#include <cstring>

#include "data/Files.h"

namespace KW {

// Lets vorbisfile read an effect straight from the resource's bytes.
struct OggVorbisMemoryCallbacks {
    // Behaves like fread over the block: whole items only, never past the end. Comparing count
    // with left / size avoids multiplying count by size; with size 4 and 10 bytes left, 2 items (8
    // bytes) are copied and 2 bytes stay unread.
    static size_t Read(void* out, size_t size, size_t count, void* source) {
        OggVorbisStream* s = static_cast<OggVorbisStream*>(source);
        if (size == 0) return 0;
        size_t left = s->memory_size - s->memory_position;
        size_t items = count < left / size ? count : left / size;
        if (items == 0) return 0;
        memcpy(out, s->memory + s->memory_position, items * size);
        s->memory_position += items * size;
        return items;
    }
    // Only positions from 0 to memory_size inclusive are accepted; with 100 bytes and the position
    // at 30, SEEK_CUR by -40 returns -1 and leaves the position unchanged.
    static int Seek(void* source, ogg_int64_t offset, int whence) {
        OggVorbisStream* s = static_cast<OggVorbisStream*>(source);
        ogg_int64_t base = 0;
        if (whence == SEEK_CUR) base = ogg_int64_t(s->memory_position);
        else if (whence == SEEK_END) base = ogg_int64_t(s->memory_size);
        else if (whence != SEEK_SET) return -1;
        if (offset < -base || offset > ogg_int64_t(s->memory_size) - base) return -1;
        s->memory_position = size_t(base + offset);
        return 0;
    }
    static long Tell(void* source) { return long(static_cast<OggVorbisStream*>(source)->memory_position); }
};

// A nonzero result means the open failed and nothing was set up, so there is nothing to clear;
// open is set before the info check so that Close clears a decoder that opened but has no usable
// format.
bool OggVorbisStream::Finish(int result) {
    if (result != 0) return false;
    open = true;
    vorbis_info* info = ov_info(&file, -1);
    if (!info || info->channels < 1 || info->rate < 1) {
        Close();
        return false;
    }
    channels = info->channels;
    rate = info->rate;
    return true;
}

bool OggVorbisStream::Open(const char* name) {
    Close();
    // Clearing memory marks the stream as file-backed for Reopen.
    memory = nullptr;
    path = name ? name : "";
    if (path.Empty()) return false;
    // A music file is streamed from disk; a FIFO or device in its place is
    // refused rather than waited on.
    FILE* stream = OpenRegularFile(path.c_str());
    if (!stream) return false;
    int result = ov_open(stream, &file, nullptr, 0);
    if (result != 0) fclose(stream);  // vorbisfile closes it only once opened
    return Finish(result);
}

bool OggVorbisStream::Open(const unsigned char* data, size_t size) {
    Close();
    path = "";
    memory = data;
    memory_size = data ? size : 0;
    memory_position = 0;
    // No close callback is given, so vorbisfile never closes the block, which belongs to the
    // caller.
    ov_callbacks callbacks = {OggVorbisMemoryCallbacks::Read, OggVorbisMemoryCallbacks::Seek, nullptr,
                              OggVorbisMemoryCallbacks::Tell};
    return Finish(ov_open_callbacks(this, &file, nullptr, 0, callbacks));
}

void OggVorbisStream::Close() {
    if (open) ov_clear(&file);
    open = false;
    channels = 0;
    rate = 0;
}

long OggVorbisStream::Read(char* buffer, int length, int* section) {
    if (!open) return OV_EINVAL;
    for (;;) {
        int current = 0;
        // The arguments 0, 2 and 1 ask for little-endian, 16-bit, signed samples.
        long n = ov_read(&file, buffer, length, 0, 2, 1, &current);
        if (section) *section = current;
        if (n == OV_HOLE) continue;  // lost or damaged pages: carry on after them
        if (n > 0) {
            vorbis_info* info = ov_info(&file, current);
            if (!info || info->channels != channels || info->rate != rate) return OV_EBADLINK;
        }
        return n;
    }
}

bool OggVorbisStream::Reopen() {
    if (memory) {
        const unsigned char* data = memory;
        return Open(data, memory_size);
    }
    // Open assigns path from its argument, so it gets a copy rather than path's own characters.
    TString again = path;
    return Open(again.c_str());
}

bool OggVorbisStream::SeekStart() {
    // A closed stream or a failed raw seek falls back to opening the same file or block again.
    if (open && ov_raw_seek(&file, 0) == 0) return true;
    return Reopen();
}

}  // namespace KW
