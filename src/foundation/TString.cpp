// SPDX-License-Identifier: GPL-3.0-or-later
#include "foundation/TString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KW {

namespace {

// The one byte every string without its own buffer points at; capacity 0 marks that state, which
// Reserve and the move assignment check before touching the buffer.
char shared_nul = 0;

// Formatting goes through one reusable scratch buffer instead of straight
// into the string: arguments may point into the string being written (a
// string printed into itself), which vsnprintf does not allow, and reusing
// the scratch keeps steady-state formatting free of allocations.
struct FormatScratch {
    char* text = nullptr;
    size_t capacity = 0;
    ~FormatScratch() { free(text); }

    bool Grow(size_t wanted) {
        if (wanted <= capacity) return true;
        // Rounds up to whole 256-byte steps: 300 wanted gives 512.
        size_t newCapacity = (wanted + 255) & ~size_t(255);
        char* grown = static_cast<char*>(realloc(text, newCapacity));
        if (!grown) return false;
        text = grown;
        capacity = newCapacity;
        return true;
    }
};

// One scratch per thread, so threads can format at the same time without sharing it.
thread_local FormatScratch t_scratch;

// Formats into the scratch buffer; returns the text length or -1.
int FormatToScratch(const char* fmt, va_list args) {
    if (!t_scratch.Grow(256)) return -1;
    va_list pass;
    // A va_list can be read only once, so each pass works on a copy and the caller's args stay
    // usable for the second pass.
    va_copy(pass, args);
    int r = vsnprintf(t_scratch.text, t_scratch.capacity, fmt, pass);
    va_end(pass);
    if (r < 0) return -1;
    // vsnprintf returned the full length needed: a 600-character result grows the scratch to 768
    // and is formatted again.
    if (size_t(r) >= t_scratch.capacity) {
        if (!t_scratch.Grow(size_t(r) + 1)) return -1;
        va_copy(pass, args);
        r = vsnprintf(t_scratch.text, t_scratch.capacity, fmt, pass);
        va_end(pass);
        if (r < 0 || size_t(r) >= t_scratch.capacity) return -1;
    }
    return r;
}

}  // namespace

const TString EmptyStringDyn;

void TString::SetDummyPointer(char** p) { *p = &shared_nul; }

const TString& TString::EmptyString() {
    // Made on its first call, so it is ready even when asked for during static initialisation.
    static const TString empty;
    return empty;
}

TString::TString() { SetDummyPointer(&data); }

TString::TString(const char* text) {
    SetDummyPointer(&data);
    if (text) Assign(text, uint32_t(strlen(text)));
}

TString::TString(const char* text, uint32_t n) {
    SetDummyPointer(&data);
    if (text) Assign(text, n);
}

TString::TString(const TString& other) {
    SetDummyPointer(&data);
    Assign(other.data, uint32_t(other.length));
}

TString::TString(TString&& other) noexcept {
    data = other.data;
    capacity = other.capacity;
    length = other.length;
    // The source is left empty on the shared byte with capacity 0, so its destruction has no
    // buffer to free.
    other.capacity = 0;
    other.length = 0;
    SetDummyPointer(&other.data);
}

// The storage base frees the buffer; an empty string never owned one.
TString::~TString() = default;

TString& TString::operator=(const TString& other) {
    if (this != &other) Assign(other.data, uint32_t(other.length));
    return *this;
}

TString& TString::operator=(TString&& other) noexcept {
    if (this == &other) return *this;
    // Only an owned buffer is freed; the shared byte has capacity 0.
    if (capacity != 0) free(data);
    data = other.data;
    capacity = other.capacity;
    length = other.length;
    other.capacity = 0;
    other.length = 0;
    SetDummyPointer(&other.data);
    return *this;
}

TString& TString::operator=(const char* text) {
    if (!text) {
        Clear();
    } else if (text >= data && text <= data + length) {
        // Assigning a tail of ourselves: move it down in place.
        uint32_t n = uint32_t(strlen(text));
        // memmove because source and destination overlap; n + 1 carries the terminator along.
        memmove(data, text, n + 1);
        length = int32_t(n);
    } else {
        Assign(text, uint32_t(strlen(text)));
    }
    return *this;
}

bool TString::Reserve(uint32_t n) {
    if (uint64_t(n) + 1 <= capacity) return true;
    // The largest multiple of 32 not above n + 1, plus 32.
    uint64_t newCapacity = ((uint64_t(n) + 1) & ~uint64_t(31)) + 32;
    // Example: n 30 gives 31, rounded down to 0, plus 32 makes 32; n 31 gives 32 plus 32, so 64.
    // The limit keeps capacity and length inside int32.
    if (newCapacity > uint64_t(INT32_MAX)) return false;
    // The shared byte is never handed to realloc: a string without a buffer reallocates from null.
    void* grown = realloc(capacity != 0 ? data : nullptr, size_t(newCapacity));
    if (!grown) return false;
    bool wasEmpty = capacity == 0;
    data = static_cast<char*>(grown);
    capacity = uint32_t(newCapacity);
    // A fresh buffer gets a terminator so data stays a valid empty C string; an old one keeps its
    // bytes through realloc.
    if (wasEmpty) data[0] = 0;
    return true;
}

// Appends grow the buffer by half again, so building a long text one piece at
// a time costs linear time rather than a copy per 32 bytes.
bool TString::ReserveForAppend(uint64_t total) {
    if (total + 1 <= capacity) return true;
    // Example: capacity 64 and total 70 ask for 96, which Reserve turns into 128.
    uint64_t wanted = total > capacity + capacity / 2 ? total : capacity + capacity / 2;
    // Near the size limit the half-again growth would overshoot, so only the exact total is asked
    // for.
    if (wanted > uint64_t(INT32_MAX) - 1) wanted = total;
    return total <= uint64_t(INT32_MAX) - 1 && Reserve(uint32_t(wanted));
}

bool TString::Assign(const char* text, uint32_t n) {
    if (n == 0) {
        Clear();
        return true;
    }
    // The whole capacity is checked, not only the used length: bytes past length still belong to
    // this buffer.
    if (text >= data && text < data + capacity) {
        // The source lies in our own buffer, which Reserve may move.
        TString copy(text, n);
        return Assign(copy.data, n);
    }
    if (!Reserve(n)) return false;
    memcpy(data, text, n);
    data[n] = 0;
    length = int32_t(n);
    return true;
}

bool TString::Append(const char* text) {
    if (!text) return true;
    return Append(text, uint32_t(strlen(text)));
}

bool TString::Append(const char* text, uint32_t n) {
    if (n == 0) return true;
    if (text >= data && text < data + capacity) {
        TString copy(text, n);
        return Append(copy.data, n);
    }
    uint64_t total = uint64_t(length) + n;
    if (!ReserveForAppend(total)) return false;
    memcpy(data + length, text, n);
    length = int32_t(total);
    data[length] = 0;
    return true;
}

bool TString::Append(char c) {
    if (!ReserveForAppend(uint64_t(length) + 1)) return false;
    data[length++] = c;
    data[length] = 0;
    return true;
}

bool TString::SetLength(uint32_t n) {
    if (n > uint32_t(INT32_MAX) - 1 || !Reserve(n)) return false;
    // Bytes between the old length and n are not cleared; the caller fills them, as LoadFromFile
    // does with fread.
    data[n] = 0;
    length = int32_t(n);
    return true;
}

void TString::Clear() {
    // A string on the shared byte is not written; an owned buffer keeps its capacity for reuse.
    if (capacity != 0) data[0] = 0;
    length = 0;
}

int TString::FormatAt(uint32_t offset, const char* fmt, va_list args) {
    int r = FormatToScratch(fmt, args);
    if (r < 0) return -1;
    uint64_t total = uint64_t(offset) + uint64_t(r);
    // Reserve keeps the bytes below offset, so ConcatPrintf keeps the old text; the return is the
    // new total length, not the formatted part alone.
    if (total > uint64_t(INT32_MAX) - 1 || !Reserve(uint32_t(total))) return -1;
    memcpy(data + offset, t_scratch.text, size_t(r));
    length = int32_t(total);
    data[length] = 0;
    return length;
}

int TString::VPrintf(const char* fmt, va_list args) {
    if (!fmt) {
        Clear();
        return 0;
    }
    return FormatAt(0, fmt, args);
}

int TString::Printf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int r = VPrintf(fmt, args);
    va_end(args);
    return r;
}

int TString::VConcatPrintf(const char* fmt, va_list args) {
    if (!fmt) {
        Clear();
        return 0;
    }
    return FormatAt(uint32_t(length), fmt, args);
}

int TString::ConcatPrintf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int r = VConcatPrintf(fmt, args);
    va_end(args);
    return r;
}

bool TString::LoadFromFile(const char* path, bool convertWide) {
    Clear();
    if (!path) return false;
    // Non-blocking open and a check before reading: a FIFO or device in
    // place of the file is refused instead of waited on.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    FILE* file = nullptr;
    // Only regular files pass; F_SETFL then clears O_NONBLOCK for the reads, and fdopen takes over
    // fd on success.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, O_RDONLY) == 0) file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return false;
    }

    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
    // An empty file counts as a failure and leaves the string empty.
    if (size <= 0 || size > long(INT32_MAX) - 1 || fseek(file, 0, SEEK_SET) != 0) {
        fclose(file);
        return false;
    }

    int mode = 0;
    if (convertWide && size > 1) {
        unsigned char mark[4];
        if (fread(mark, 1, 4, file) == 4) {
            // The first four bytes are read as a little-endian word; mode 1 keeps byte 0 of each
            // following 4-byte unit, mode 2 keeps byte 1.
            uint32_t word = uint32_t(mark[0]) | uint32_t(mark[1]) << 8 |
                            uint32_t(mark[2]) << 16 | uint32_t(mark[3]) << 24;
            if (word == 0xFEFF) mode = 1;
            if (word == 0xFFFE) mode = 2;
        }
        if (mode == 0) {
            // Without a mark, or with a file shorter than 4 bytes, reading starts over at byte 0.
            if (fseek(file, 0, SEEK_SET) != 0) {
                fclose(file);
                return false;
            }
        } else {
            size -= 4;
        }
    }

    uint32_t n = uint32_t(size);
    if (!SetLength(n) || fread(data, 1, n, file) != n) {
        fclose(file);
        Clear();
        return false;
    }
    fclose(file);

    if (mode != 0) {
        // Leftover bytes beyond whole units are dropped: 14 bytes after the mark give 3
        // characters. The loop works in place because index i never passes i * 4.
        uint32_t units = n / 4;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
        for (uint32_t i = 0; i < units; ++i)
            data[i] = char(bytes[i * 4 + (mode == 1 ? 0 : 1)]);
        SetLength(units);
    }
    return true;
}

bool TString::SaveToFile(const char* path) const {
    if (!path) return false;
    FILE* file = fopen(path, "wb");
    if (!file) return false;
    // An empty string still creates or truncates the file.
    bool ok = fwrite(data, 1, size_t(length), file) == size_t(length);
    if (fclose(file) != 0) ok = false;
    return ok;
}

bool TString::Equals(const char* text) const {
    if (!text) return length == 0;
    // strcmp stops at the first NUL, while the TString overload compares the full length, embedded
    // NULs included.
    return strcmp(data, text) == 0;
}

bool TString::Equals(const TString& other) const {
    return length == other.length && memcmp(data, other.data, size_t(length)) == 0;
}

bool TString::EqualsI(const char* text) const {
    if (!text) return length == 0;
    return strcasecmp(data, text) == 0;
}

}  // namespace KW
