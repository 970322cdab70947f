#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Builds the game's sound effects and music.

Writes into the data directory (default: <repo>/assets):
  sounds/*.wav   the flight's effects, 16-bit mono at 22,050 Hz
  sounds/menu_*.wav  button click, dialog open and close
  music/*.ogg    the looping tracks "ingame", "invincible" and "title", stereo Ogg Vorbis

Everything is synthesised here from sine, square, triangle and noise voices
with fixed envelopes and a fixed-seed noise generator, so the WAV files come
out the same on every run. The Ogg files are encoded with libvorbisenc through
wav2ogg.cpp beside this script (compiled on each run with the encoder of the
audio tests' fixtures; libvorbis-dev is part of the build dependencies). The game finds everything by name
through the <sounds> and <music> groups of assets/res.xml.

  make_sounds.py              write the files into assets/
  make_sounds.py --out DIR    write them somewhere else
  make_sounds.py --kwtool K   also render each file once through `K audio`
                              (the engine's own managers) as a check
"""

import argparse
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

RATE_FX = 22050
RATE_MUSIC = 22050
HERE = os.path.dirname(os.path.abspath(__file__))


class Noise:
    """A 32-bit linear congruential generator: the same noise on every run."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) / float(1 << 23) - 1.0


def square(phase):
    return 1.0 if (phase % 1.0) < 0.5 else -1.0


def triangle(phase):
    p = phase % 1.0
    return 4.0 * p - 1.0 if p < 0.5 else 3.0 - 4.0 * p


def note_hz(semitones_from_a4):
    return 440.0 * 2.0 ** (semitones_from_a4 / 12.0)


def adsr(t, length, attack=0.005, release=0.03):
    if t < 0 or t >= length:
        return 0.0
    if t < attack:
        return t / attack
    if t > length - release:
        return max(0.0, (length - t) / release)
    return 1.0


def write_wav(path, channels, rate, samples):
    """samples: interleaved floats in -1..1."""
    frames = bytearray()
    for v in samples:
        v = max(-1.0, min(1.0, v))
        frames += struct.pack("<h", int(round(v * 32767)))
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


# ---------------------------------------------------------------------------
# Effects


def fx(seconds, voice):
    n = int(seconds * RATE_FX)
    return [voice(i / RATE_FX) for i in range(n)]


def bump1():
    noise = Noise(11)
    def voice(t):
        env = math.exp(-t * 28.0)
        hz = 90.0 * math.exp(-t * 6.0) + 40.0
        return 0.7 * env * math.sin(2 * math.pi * hz * t) + 0.25 * env * env * noise.next()
    return fx(0.18, voice)


def energyup():
    steps = [0, 4, 7, 12, 16]
    def voice(t):
        k = min(int(t / 0.06), len(steps) - 1)
        local = t - k * 0.06
        hz = note_hz(3 + steps[k])  # from C5 upwards
        return 0.35 * adsr(local, 0.06, 0.003, 0.02) * triangle(hz * t) * (1.0 - t / 0.4)
    return fx(0.36, voice)


def coin():
    def voice(t):
        hz = note_hz(14) if t < 0.07 else note_hz(19)  # B5 then E6
        return 0.22 * square(hz * t) * adsr(t, 0.28, 0.002, 0.2)
    return fx(0.28, voice)


def flap():
    noise = Noise(23)
    state = [0.0]
    def voice(t):
        # Noise through a one-pole low-pass whose cut-off falls: a soft whoosh.
        alpha = 0.35 * math.exp(-t * 12.0) + 0.05
        state[0] += alpha * (noise.next() - state[0])
        return 0.9 * state[0] * math.sin(math.pi * min(1.0, t / 0.12))
    return fx(0.12, voice)


def checkpoint():
    melody = [(0.0, 3), (0.1, 7), (0.2, 10), (0.3, 15)]  # C5 E5 G5 C6
    def voice(t):
        v = 0.0
        for start, semis in melody:
            length = 0.1 if start < 0.3 else 0.35
            local = t - start
            if 0 <= local < length:
                hz = note_hz(semis)
                v += 0.28 * adsr(local, length, 0.004, 0.05) * (0.7 * square(hz * t) + 0.3 * triangle(2 * hz * t))
        return v
    return fx(0.65, voice)


def die():
    phase = [0.0]
    def voice(t):
        hz = 660.0 * math.exp(-t * 2.4)
        phase[0] += hz / RATE_FX
        vibrato = 1.0 + 0.15 * math.sin(2 * math.pi * 9.0 * t)
        return 0.3 * triangle(phase[0] * vibrato) * adsr(t, 0.9, 0.005, 0.3)
    return fx(0.9, voice)


def explode():
    noise = Noise(42)
    state = [0.0]
    def voice(t):
        state[0] += 0.25 * (noise.next() - state[0])
        body = state[0] * math.exp(-t * 4.5)
        boom = 0.5 * math.sin(2 * math.pi * (55.0 * math.exp(-t * 3.0)) * t) * math.exp(-t * 6.0)
        return 1.1 * body + boom
    return fx(0.9, voice)


# Menus: a soft wooden tick for buttons, two notes up when a dialog opens
# and two notes down when it closes.
def menu_click():
    def voice(t):
        hz = 1400.0 * math.exp(-t * 30.0) + 600.0
        return 0.45 * math.exp(-t * 60.0) * math.sin(2 * math.pi * hz * t)
    return fx(0.07, voice)


def two_notes(first, second):
    def voice(t):
        semis, local = (first, t) if t < 0.07 else (second, t - 0.07)
        return 0.22 * adsr(local, 0.07 if t < 0.07 else 0.16, 0.003, 0.08) * triangle(note_hz(semis) * t)
    return fx(0.23, voice)


# A new best score: a quick run up the major chord and a held bright chord
# with a shimmer, brighter and longer than the checkpoint's jingle.
def new_best():
    run = [(0.0, 3), (0.07, 7), (0.14, 10), (0.21, 15)]  # C5 E5 G5 C6
    chord = [15, 19, 22]  # C6 E6 G6
    def voice(t):
        v = 0.0
        for start, semis in run:
            local = t - start
            if 0 <= local < 0.09:
                v += 0.24 * adsr(local, 0.09, 0.003, 0.03) * (0.6 * square(note_hz(semis) * t) + 0.4 * triangle(note_hz(semis) * t))
        local = t - 0.28
        if local >= 0:
            shimmer = 1.0 + 0.004 * math.sin(2 * math.pi * 6.0 * local)
            for semis in chord:
                v += 0.11 * adsr(local, 0.62, 0.01, 0.35) * triangle(note_hz(semis) * shimmer * t)
        return v
    return fx(0.9, voice)


def menu_open():
    return two_notes(10, 15)  # G5 then C6


def menu_close():
    return two_notes(15, 10)


EFFECTS = {
    "bump1": bump1,
    "energyup": energyup,
    "coin": coin,
    "flap": flap,
    "checkpoint": checkpoint,
    "die": die,
    "explode": explode,
    "menu_click": menu_click,
    "menu_open": menu_open,
    "menu_close": menu_close,
    "new_best": new_best,
}


# ---------------------------------------------------------------------------
# Music: short loops that end exactly where they begin.


def render_track(bpm, bars, chords, bass_octave, arp_octave, arp_pattern, hat=True, seed=7):
    beat = 60.0 / bpm
    bar = 4 * beat
    n = int(round(bars * bar * RATE_MUSIC))
    left = [0.0] * n
    right = [0.0] * n
    noise = Noise(seed)

    def add(start, length, hz, amp, wave_fn, pan, release=0.04):
        first = int(start * RATE_MUSIC)
        count = int(length * RATE_MUSIC)
        for i in range(count):
            j = first + i
            if j >= n:
                break
            t = i / RATE_MUSIC
            v = amp * adsr(t, length, 0.004, release) * wave_fn(hz * t)
            left[j] += v * (1.0 - pan)
            right[j] += v * (1.0 + pan)

    for b in range(bars):
        root, third, fifth = chords[b % len(chords)]
        t0 = b * bar
        # Bass: root on every eighth, the fifth on the last one.
        for e in range(8):
            semis = root if e < 7 else fifth
            add(t0 + e * beat / 2, beat / 2 * 0.9, note_hz(semis + 12 * bass_octave), 0.30, triangle, 0.0)
        # Arpeggio in sixteenths over the chord tones.
        tones = [root, third, fifth, root + 12]
        for s in range(16):
            semis = tones[arp_pattern[s % len(arp_pattern)]] + 12 * arp_octave
            add(t0 + s * beat / 4, beat / 4 * 0.8, note_hz(semis), 0.09, square, -0.35, 0.02)
        if hat:
            for e in range(8):
                first = int((t0 + e * beat / 2 + beat / 4) * RATE_MUSIC)
                for i in range(int(0.03 * RATE_MUSIC)):
                    if first + i < n:
                        v = 0.08 * noise.next() * (1.0 - i / (0.03 * RATE_MUSIC))
                        left[first + i] += v * 0.7
                        right[first + i] += v * 1.3
    out = []
    for l, r in zip(left, right):
        out.append(l)
        out.append(r)
    return out


# Chords as semitones from A4: C major, A minor, F major, G major.
C, AM, F, G = (-9, -5, -2), (-12, -9, -5), (-16, -12, -9), (-14, -10, -7)

TRACKS = {
    "ingame": dict(bpm=120, bars=8, chords=[C, AM, F, G], bass_octave=-1, arp_octave=0,
                   arp_pattern=[0, 1, 2, 3, 2, 1]),
    "invincible": dict(bpm=160, bars=4, chords=[F, G, AM, G], bass_octave=-1, arp_octave=1,
                       arp_pattern=[0, 2, 3, 2]),
    # The title: relaxed, a rising arpeggio without hi-hats.
    "title": dict(bpm=100, bars=8, chords=[F, C, G, C], bass_octave=-1, arp_octave=1,
                  arp_pattern=[0, 1, 2, 3, 2, 1, 0, 2], hat=False, seed=9),
}


def build_encoder(workdir):
    exe = os.path.join(workdir, "wav2ogg")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "vorbisenc", "vorbis", "ogg"],
                           check=True, capture_output=True, text=True).stdout.split()
    tests = os.path.join(HERE, "..", "..", "tests")
    subprocess.run(["c++", "-std=c++17", "-O2", "-I", tests, "-o", exe, os.path.join(HERE, "wav2ogg.cpp")] + flags,
                   check=True)
    return exe


def main():
    parser = argparse.ArgumentParser(description="Builds the game's sound effects and music.")
    parser.add_argument("--out", default=os.path.join(HERE, "..", "..", "assets"))
    parser.add_argument("--kwtool", help="render every file through `kwtool audio` as a check")
    args = parser.parse_args()

    sounds = os.path.join(args.out, "sounds")
    music = os.path.join(args.out, "music")
    os.makedirs(sounds, exist_ok=True)
    os.makedirs(music, exist_ok=True)
    written = []
    for name, make in EFFECTS.items():
        path = os.path.join(sounds, name + ".wav")
        write_wav(path, 1, RATE_FX, make())
        written.append(path)
    with tempfile.TemporaryDirectory() as work:
        encoder = build_encoder(work)
        for name, track in TRACKS.items():
            wav = os.path.join(work, name + ".wav")
            write_wav(wav, 2, RATE_MUSIC, render_track(**track))
            path = os.path.join(music, name + ".ogg")
            subprocess.run([encoder, wav, path, "0.2"], check=True)
            written.append(path)
        if args.kwtool:
            for path in written:
                option = ["--music", path] if path.endswith(".ogg") else [path]
                subprocess.run([args.kwtool, "audio", "--out", os.path.join(work, "check.wav")] + option,
                               check=True)
    for path in written:
        print(os.path.relpath(path, args.out), os.path.getsize(path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
