/* Encodes a 16-bit PCM WAV file (mono or stereo, canonical 44-byte header as
 * make_sounds.py writes it) as Ogg Vorbis: wav2ogg IN.wav OUT.ogg QUALITY.
 * Built and run by make_sounds.py; the game only ever decodes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vorbis/vorbisenc.h>

/* Reads an n-byte little-endian unsigned value by starting at the last byte and shifting each
   earlier byte in; bytes 0x44 0xAC 0x00 0x00 give 44100. */
static unsigned le(const unsigned char* p, int n) {
    unsigned v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: wav2ogg IN.wav OUT.ogg QUALITY\n");
        return 1;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in) { perror(argv[1]); return 1; }
    unsigned char h[44];
    /* Only the canonical layout passes: fmt length 16, format 1 (PCM), 16 bits per sample, and
       "data" at offset 36, so samples start right after these 44 bytes. The declared data size is
       not read; encoding runs to end of file. */
    if (fread(h, 1, 44, in) != 44 || memcmp(h, "RIFF", 4) || memcmp(h + 8, "WAVEfmt ", 8) ||
        le(h + 16, 4) != 16 || le(h + 20, 2) != 1 || le(h + 34, 2) != 16 || memcmp(h + 36, "data", 4)) {
        fprintf(stderr, "wav2ogg: %s is not a canonical 16-bit PCM WAV\n", argv[1]);
        return 1;
    }
    int channels = (int)le(h + 22, 2);
    long rate = (long)le(h + 24, 4);
    FILE* out = fopen(argv[2], "wb");
    if (!out) { perror(argv[2]); return 1; }

    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, (float)atof(argv[3])) != 0) {
        fprintf(stderr, "wav2ogg: cannot encode %d channels at %ld Hz\n", channels, rate);
        return 1;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x5049); /* fixed serial: the same input gives the same bytes */
    ogg_packet hp, hc, hcode;
    /* The three header packets must precede all audio, and flushing puts them on their own pages
       before the first audio page. */
    vorbis_analysis_headerout(&vd, &vc, &hp, &hc, &hcode);
    ogg_stream_packetin(&os, &hp);
    ogg_stream_packetin(&os, &hc);
    ogg_stream_packetin(&os, &hcode);
    ogg_page og;
    while (ogg_stream_flush(&os, &og)) {
        fwrite(og.header, 1, (size_t)og.header_len, out);
        fwrite(og.body, 1, (size_t)og.body_len, out);
    }
    int eos = 0;
    unsigned char pcm[4096 * 4];
    while (!eos) {
        /* Reads up to 4096 whole frames of channels * 2 bytes each; pcm holds 4096 * 4 bytes,
           enough for stereo. */
        size_t frames = fread(pcm, (size_t)channels * 2, 4096, in);
        if (frames == 0) {
            /* Writing zero frames marks the end of input, so the encoder emits its last packets
               and an end-of-stream page, which sets eos. */
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, (int)frames);
            for (size_t i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c) {
                    const unsigned char* s = pcm + (i * (size_t)channels + (size_t)c) * 2;
                    /* Each little-endian sample is sign-extended through short and scaled to [-1,
                       1); bytes 0x00 0x80 give -32768 / 32768 = -1.0. */
                    buf[c][i] = (short)(s[0] | (s[1] << 8)) / 32768.0f;
                }
            vorbis_analysis_wrote(&vd, (int)frames);
        }
        /* Drains each block ready for analysis, then each packet the bitrate stage releases,
           writing pages as they fill. */
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, NULL);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (!eos && ogg_stream_pageout(&os, &og)) {
                    fwrite(og.header, 1, (size_t)og.header_len, out);
                    fwrite(og.body, 1, (size_t)og.body_len, out);
                    if (ogg_page_eos(&og)) eos = 1;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    fclose(in);
    /* Exit status is 1 if closing the output, which flushes buffered writes, fails. */
    return fclose(out) == 0 ? 0 : 1;
}
