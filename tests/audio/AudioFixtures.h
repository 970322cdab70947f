// SPDX-License-Identifier: GPL-3.0-or-later
// Sound fixtures made by the tests themselves: WAV files and Ogg Vorbis
// streams (encoded here with libvorbisenc) holding sine tones, and the
// measurements the tests make on rendered samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <vorbis/vorbisenc.h>

namespace audiotest {

constexpr double kPi = 3.14159265358979323846;

// Interleaved float samples of a sine (every channel the same), amplitude
// given per frame by `envelope` (1 when null).
inline std::vector<float> Sine(double hz, double seconds, int rate, int channels, double amplitude,
                               double (*envelope)(double t) = nullptr) {
    size_t frames = size_t(seconds * rate + 0.5);
    std::vector<float> out(frames * size_t(channels));
    for (size_t i = 0; i < frames; ++i) {
        double t = double(i) / rate;
        double a = amplitude * (envelope ? envelope(t) : 1.0);
        float v = float(a * sin(2.0 * kPi * hz * t));
        for (int c = 0; c < channels; ++c) out[i * size_t(channels) + size_t(c)] = v;
    }
    return out;
}

inline void Put16(std::string& s, unsigned v) { s.push_back(char(v & 0xFF)); s.push_back(char((v >> 8) & 0xFF)); }
inline void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF); Put16(s, v >> 16); }

// A canonical RIFF WAVE file (fmt chunk of 16 bytes, then data) with the
// samples at the given width; `extra` is inserted between the two chunks.
inline std::string Wav(const std::vector<float>& samples, int channels, int rate, int bits,
                       const std::string& extra = std::string()) {
    std::string data;
    for (float f : samples) {
        double v = f < -1 ? -1 : (f > 1 ? 1 : f);
        if (bits == 8) {
            data.push_back(char(int(lround(v * 127.0)) + 128));
        } else {
            int64_t full = llround(v * 2147483647.0);  // 32-bit value, cut down below
            uint32_t u = uint32_t(int32_t(full));
            int bytes = bits / 8;
            for (int b = 4 - bytes; b < 4; ++b) data.push_back(char((u >> (8 * b)) & 0xFF));
        }
    }
    std::string s = "RIFF";
    Put32(s, uint32_t(4 + 24 + extra.size() + 8 + data.size()));
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, 1);
    Put16(s, unsigned(channels));
    Put32(s, uint32_t(rate));
    Put32(s, uint32_t(rate * channels * bits / 8));
    Put16(s, unsigned(channels * bits / 8));
    Put16(s, unsigned(bits));
    s += extra;
    s += "data";
    Put32(s, uint32_t(data.size()));
    s += data;
    return s;
}

// Encodes interleaved samples as Ogg Vorbis; returns the stream page by
// page, so tests can damage or drop single pages.
inline std::vector<std::string> OggPages(const std::vector<float>& samples, int channels, int rate,
                                         float quality = 0.5f, int serial = 1234) {
    std::vector<std::string> pages;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
        vorbis_info_clear(&vi);
        return pages;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page og;
    auto take = [&](ogg_page& p) {
        pages.emplace_back(reinterpret_cast<const char*>(p.header), size_t(p.header_len));
        pages.back().append(reinterpret_cast<const char*>(p.body), size_t(p.body_len));
    };
    while (ogg_stream_flush(&os, &og)) take(og);

    size_t frames = samples.size() / size_t(channels);
    size_t at = 0;
    bool eos = false;
    while (!eos) {
        size_t n = frames - at < 1024 ? frames - at : 1024;
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** in = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) in[c][i] = samples[(at + i) * size_t(channels) + size_t(c)];
            vorbis_analysis_wrote(&vd, int(n));
            at += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout_fill(&os, &og, 512)) {
                    take(og);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
        if (n == 0) {
            while (ogg_stream_flush(&os, &og)) {
                take(og);
                if (ogg_page_eos(&og)) eos = true;
            }
            eos = true;
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return pages;
}

inline std::string Join(const std::vector<std::string>& pages) {
    std::string s;
    for (const std::string& p : pages) s += p;
    return s;
}

inline std::string Ogg(const std::vector<float>& samples, int channels, int rate, float quality = 0.5f) {
    return Join(OggPages(samples, channels, rate, quality));
}

// Measurements on interleaved 16-bit frames, one channel, [first, first+count).
inline double Rms(const std::vector<int16_t>& s, int channels, int channel, size_t first, size_t count) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = first; i < first + count && (i * size_t(channels) + size_t(channel)) < s.size(); ++i, ++n) {
        double v = s[i * size_t(channels) + size_t(channel)] / 32768.0;
        sum += v * v;
    }
    return n ? sqrt(sum / double(n)) : 0.0;
}

// From sample value `first` on (OpenAL Soft fades a stop or a gain change over
// a few milliseconds instead of clicking).
inline double Peak(const std::vector<int16_t>& s, size_t first = 0) {
    int peak = 0;
    for (size_t i = first; i < s.size(); ++i) peak = std::max(peak, std::abs(int(s[i])));
    return peak / 32768.0;
}

// Frequency from the rising zero crossings between the first and the last.
inline double Frequency(const std::vector<int16_t>& s, int channels, int channel, size_t first, size_t count,
                        int rate) {
    long firstCross = -1, lastCross = -1;
    int crossings = 0;
    for (size_t i = first + 1; i < first + count && (i * size_t(channels)) < s.size(); ++i) {
        int16_t a = s[(i - 1) * size_t(channels) + size_t(channel)], b = s[i * size_t(channels) + size_t(channel)];
        if (a < 0 && b >= 0) {
            if (firstCross < 0) firstCross = long(i);
            else ++crossings;
            lastCross = long(i);
        }
    }
    if (crossings < 1) return 0.0;
    return double(crossings) * rate / double(lastCross - firstCross);
}

}  // namespace audiotest
