#!/usr/bin/env python3
"""Recorded guitar and bass performances, rendered from MIDI scores.

Writes each score as a standard MIDI file into scores/, renders it with
fluidsynth through the TimGM6mb soundfont's recorded instruments (dry: reverb
and chorus off), mixes it to mono, levels it as a DI is recorded (the same
levels the synthetic performances in tools/guitarphrase use) and writes it as
FLAC into renders/.

    tools/recordedguitar/recordedguitar.py            scores and renders
    tools/recordedguitar/recordedguitar.py --scores   the scores only

Needs python3, fluidsynth, timgm6mb-soundfont and flac (Debian packages).
Only the soundfont named below is used, whatever else is installed: its clean,
jazz and muted electric guitars and its fingered and picked basses. Its
overdrive and distortion guitars are already processed and are never played.
The same packages write the same files.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
SCORES = os.path.join(HERE, "scores")
RENDERS = os.path.join(HERE, "renders")
SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
RATE = 48000

# General MIDI programs, counted from 0 as they are sent.
JAZZ_GUITAR = 26
CLEAN_GUITAR = 27
MUTED_GUITAR = 28
FINGER_BASS = 33
PICK_BASS = 34

# A DI's level, as for the synthetic performances: RMS over the whole
# performance, dBFS, held lower where the attacks would peak above what the
# touch allows.
NORMAL, SOFT, HARD = -23.0, -25.0, -21.0


def peak_limit(rms):
    return -7.0 if rms <= SOFT else (-2.0 if rms >= HARD else -3.0)


TICKS = 480                 # per beat
RING_OUT_BEATS = 2.0        # after the last note ends


# ------------------------------------------------------------------------------
# Scores: notes as (beat, length in beats, MIDI note, velocity).

E2, A2, D3, G3, B3, E4 = 40, 45, 50, 55, 59, 64
OPEN = [E2, A2, D3, G3, B3, E4]
X = None


def chord_notes(frets):
    return [OPEN[s] + f for s, f in enumerate(frets) if f is not None]


CHORDS = {
    "G": [3, 2, 0, 0, 0, 3], "C": [X, 3, 2, 0, 1, 0], "D": [X, X, 0, 2, 3, 2],
    "Em": [0, 2, 2, 0, 0, 0], "Am": [X, 0, 2, 2, 1, 0], "F": [1, 3, 3, 2, 1, 1],
    "A": [X, 0, 2, 2, 2, 0], "Bm": [X, 2, 4, 4, 3, 2],
}


class Score:
    def __init__(self, bpm, seed):
        self.bpm = bpm
        self.notes = []
        self.state = seed

    def vary(self, amount):
        """A deterministic wobble in [-amount, amount]: no two strokes alike."""
        self.state = (self.state * 1103515245 + 12345) & 0x7fffffff
        return amount * (2.0 * self.state / 0x7fffffff - 1.0)

    def note(self, beat, length, pitch, velocity):
        v = int(round(velocity + self.vary(6)))
        self.notes.append((beat, length, pitch, max(1, min(127, v))))

    def strum(self, beat, length, chord, down, velocity):
        """Across the strings 9 ms apart, low to high going down."""
        notes = chord_notes(CHORDS[chord])
        order = notes if down else list(reversed(notes))
        gap = 0.009 * self.bpm / 60.0
        for i, pitch in enumerate(order):
            self.note(beat + i * gap, length - i * gap, pitch, velocity if down else velocity - 12)


def strums(bpm, seed, progression):
    """Eighths, down on the beat and up off it, with an accent on each bar's first beat."""
    s = Score(bpm, seed)
    beat = 0.0
    for chord in progression:
        for eighth in range(8):
            down = eighth % 2 == 0
            s.strum(beat + eighth * 0.5, 0.5, chord, down, 96 if eighth == 0 else 84)
        beat += 4.0
    return s


def line(bpm, seed, pitches, length, velocity):
    s = Score(bpm, seed)
    for i, pitch in enumerate(pitches):
        s.note(i * length, length * 0.95, pitch, velocity + (10 if i % 4 == 0 else 0))
    return s


def arpeggio(bpm, seed, progression):
    """Fingerpicked: bass note, then up and down the upper strings, letting them ring."""
    s = Score(bpm, seed)
    for bar, chord in enumerate(progression):
        notes = chord_notes(CHORDS[chord])
        pattern = [notes[0], notes[-3], notes[-2], notes[-1], notes[-2], notes[-3], notes[-2], notes[-1]]
        for i, pitch in enumerate(pattern):
            s.note(bar * 4.0 + i * 0.5, 4.0 - i * 0.5, pitch, 62 if i == 0 else 54)
    return s


def palm_mutes(bpm, seed, root, accents):
    """Sixteenths of a power chord, cut short as a palm mute cuts them, with accents on higher roots."""
    s = Score(bpm, seed)
    for i in range(64):
        accent = accents.get(i % 16)
        r = accent if accent is not None else root
        v = 104 if accent is not None else 82
        for pitch in (r, r + 7):
            s.note(i * 0.25, 0.12 if accent is None else 0.22, pitch, v)
    return s


def bass(bpm, seed, pitches, length, velocity):
    s = Score(bpm, seed)
    for i, pitch in enumerate(pitches):
        s.note(i * length, length * 0.9, pitch, velocity + (8 if i % 4 == 0 else 0))
    return s


# Every performance: name, what is played on what, part, DI level, program, score.
# Each kind of playing has a tuning performance and a held-out twin on another
# instrument or in another key or tempo; the muted guitar is heard only in the
# held-out part.
PERFORMANCES = [
    ("recordedStrummedChords", "open chords G C D Em strummed in eighths, clean electric", "tuning", NORMAL, CLEAN_GUITAR,
     lambda: strums(96, 1, ["G", "C", "D", "Em"])),
    ("recordedSingleLine", "single-note line in E minor pentatonic, jazz electric", "tuning", NORMAL, JAZZ_GUITAR,
     lambda: line(120, 2, [52, 55, 57, 59, 62, 64, 62, 59, 57, 55, 52, 55, 57, 59, 57, 55,
                           64, 67, 69, 71, 74, 76, 74, 71, 69, 67, 64, 67, 69, 67, 64, 62], 0.5, 88)),
    ("recordedArpeggio", "fingerpicked Am F C G, soft, clean electric", "tuning", SOFT, CLEAN_GUITAR,
     lambda: arpeggio(84, 3, ["Am", "F", "C", "G"])),
    ("recordedPalmMutes", "power-chord sixteenths on E cut short, with accents, clean electric", "tuning", NORMAL, CLEAN_GUITAR,
     lambda: palm_mutes(125, 4, E2, {0: E2, 6: E2 + 3, 12: E2 + 5})),
    ("recordedBassLine", "fingered bass line in E in eighths, fingered bass", "tuning", NORMAL, FINGER_BASS,
     lambda: bass(110, 5, [28, 28, 40, 28, 31, 33, 35, 38] * 4, 0.5, 92)),

    ("recordedStrummedChordsHeldOut", "open chords C Am F G strummed in eighths, jazz electric", "heldOut", NORMAL, JAZZ_GUITAR,
     lambda: strums(112, 11, ["C", "Am", "F", "G"])),
    ("recordedSingleLineHeldOut", "single-note line in A minor, muted electric", "heldOut", NORMAL, MUTED_GUITAR,
     lambda: line(100, 12, [57, 60, 62, 64, 67, 69, 67, 64, 62, 60, 57, 55, 57, 60, 62, 60,
                            45, 48, 50, 52, 55, 57, 55, 52], 0.5, 90)),
    ("recordedArpeggioHeldOut", "fingerpicked D A G Bm, soft, jazz electric", "heldOut", SOFT, JAZZ_GUITAR,
     lambda: arpeggio(76, 13, ["D", "A", "G", "Bm"])),
    ("recordedPalmMutesHeldOut", "palm-muted A5 sixteenths with C5 accents, muted electric", "heldOut", NORMAL, MUTED_GUITAR,
     lambda: palm_mutes(150, 14, A2, {0: A2, 3: A2, 8: A2 + 3, 11: A2 + 3})),
    ("recordedBassLineHeldOut", "picked bass roots and fifths in A in eighths, picked bass", "heldOut", NORMAL, PICK_BASS,
     lambda: bass(128, 15, [33, 33, 40, 33, 31, 31, 38, 31, 29, 29, 36, 29, 28, 28, 35, 40] * 2, 0.5, 96)),
]


# ------------------------------------------------------------------------------
# Standard MIDI file, format 0.

def varlen(value):
    out = [value & 0x7f]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7f) | 0x80)
        value >>= 7
    return bytes(out)


def midi_file(score, program):
    events = []   # (tick, order, bytes): note-offs before note-ons at the same tick
    for beat, length, pitch, velocity in score.notes:
        on = int(round(beat * TICKS))
        off = max(on + 1, int(round((beat + length) * TICKS)))
        events.append((on, 1, bytes([0x90, pitch, velocity])))
        events.append((off, 0, bytes([0x80, pitch, 0])))
    end = max(e[0] for e in events) + int(RING_OUT_BEATS * TICKS)
    events.sort(key=lambda e: (e[0], e[1], e[2]))

    tempo = int(round(60000000 / score.bpm))
    track = bytearray()
    track += b"\x00\xff\x51\x03" + tempo.to_bytes(3, "big")
    # The instrument, centred, full volume, no reverb or chorus sent.
    for controller, value in ((7, 100), (10, 64), (11, 127), (91, 0), (93, 0)):
        track += b"\x00" + bytes([0xb0, controller, value])
    track += b"\x00" + bytes([0xc0, program])
    now = 0
    for tick, _, data in events:
        track += varlen(tick - now) + data
        now = tick
    track += varlen(end - now) + b"\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS) + b"MTrk" + struct.pack(">I", len(track)) + bytes(track)


# ------------------------------------------------------------------------------
# Rendering and levelling.

def read_float_wav(path):
    """fluidsynth's 32-bit float WAV, as (channels, frames of samples)."""
    data = open(path, "rb").read()
    pos, channels, fmt, samples = 12, 0, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt, channels = struct.unpack("<HH", body[:4])
            bits = struct.unpack("<H", body[14:16])[0]
            if fmt == 0xfffe:
                fmt = struct.unpack("<H", body[24:26])[0]
            if fmt != 3 or bits != 32:
                raise SystemExit(f"{path}: not 32-bit float")
        elif cid == b"data":
            samples = struct.unpack(f"<{size // 4}f", body[:size - size % 4])
        pos += 8 + size + (size & 1)
    return channels, samples


def render(name, part_rms, program, score_path, workdir):
    wav = os.path.join(workdir, name + ".wav")
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-r", str(RATE), "-O", "float",
                    "-F", wav, SOUNDFONT, score_path], check=True, stdout=subprocess.DEVNULL)
    channels, samples = read_float_wav(wav)
    mono = [sum(samples[i:i + channels]) / channels for i in range(0, len(samples), channels)]

    # Levelled as the synthetic DIs are: RMS at the touch's level, lower if
    # the loudest attack would pass the touch's peak.
    rms = math.sqrt(sum(s * s for s in mono) / len(mono))
    peak = max(abs(s) for s in mono)
    gain = min(10 ** (part_rms / 20) / rms, 10 ** (peak_limit(part_rms) / 20) / peak)

    # 16 bits: at a DI's level its rounding lies some 70 dB under the playing.
    pcm = struct.pack(f"<{len(mono)}h", *(max(-32768, min(32767, round(gain * s * 32768))) for s in mono))
    levelled = os.path.join(workdir, name + "-levelled.wav")
    with wave.open(levelled, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm)
    flac = os.path.join(RENDERS, name + ".flac")
    subprocess.run(["flac", "-8", "-s", "-f", "--no-padding", "-o", flac, levelled], check=True)
    return len(mono) / RATE, 20 * math.log10(gain * rms), 20 * math.log10(gain * peak)


def main():
    scores_only = sys.argv[1:] == ["--scores"]
    if sys.argv[1:] and not scores_only:
        raise SystemExit(f"usage: {sys.argv[0]} [--scores]")
    os.makedirs(SCORES, exist_ok=True)
    os.makedirs(RENDERS, exist_ok=True)

    with tempfile.TemporaryDirectory() as workdir:
        for name, playing, part, rms, program, make in PERFORMANCES:
            score_path = os.path.join(SCORES, name + ".mid")
            with open(score_path, "wb") as f:
                f.write(midi_file(make(), program))
            if scores_only:
                continue
            seconds, level, peak = render(name, rms, program, score_path, workdir)
            print(f"{name:32s} {part:8s} {seconds:5.1f} s  RMS {level:6.1f} dBFS  peak {peak:6.1f} dBFS  {playing}")


if __name__ == "__main__":
    main()
