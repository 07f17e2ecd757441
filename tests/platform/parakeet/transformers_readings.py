#!/usr/bin/env python3
"""Writes the `transformers` library's greedy TDT readings of the test
recordings on Parakeet TDT 0.6B v3's published files (the library layout the
app downloads) into transformers_readings.json beside this script, for the
test that holds our engine to them token for token
(TransformersReadings.*, in RealParakeetTest.cpp).

Run it with the pinned environment's python (transformers-env beside this
file readies it) and the folder scripts/real-parakeet-weights prints:

    python=$(tests/platform/parakeet/transformers-env)
    "$python" tests/platform/parakeet/transformers_readings.py "$(scripts/real-parakeet-weights)"

Every recording is made by the same commands the test runs (ffmpeg, espeak-ng,
sox), so both read the very same samples. The library runs in fp32 on the
CPU, one recording at a time, whole.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import torch
import transformers
from transformers import AutoModelForTDT, AutoProcessor

PROMPTS = "/usr/share/asterisk/sounds/en_US_f_Allison"
ENGLISH = ("The quarterly budget review is on Thursday morning. Please send your slides to the finance team before "
           "noon, and remember that the marketing plan needs the final numbers by the end of the week.")
GERMAN = ("Die Besprechung beginnt morgen um neun Uhr. Bitte bringen Sie die Unterlagen mit, und denken Sie daran, "
          "dass der Bericht bis Freitag fertig sein muss.")

# name: how the recording is made, as RealParakeetTest.cpp makes it.
RECORDINGS = {
    "basic_pbx_ivr_main": {"prompt": "basic-pbx-ivr-main"},
    "vm_newuser": {"prompt": "vm-newuser"},
    "tt_allbusy": {"prompt": "tt-allbusy"},
    "vm_options": {"prompt": "vm-options"},
    "us_f2_120": {"voice": "en-us+f2", "rate": 120, "text": ENGLISH},
    "us_m3_160": {"voice": "en-us+m3", "rate": 160, "text": ENGLISH},
    "gb_m1_140": {"voice": "en-gb+m1", "rate": 140, "text": ENGLISH},
    "de_m1_130": {"voice": "de+m1", "rate": 130, "text": GERMAN},
    "pink_noise": {"pink_noise": 20},
    "silence": {"silence": 10},
}


def run(command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout


def floats(raw):
    return np.frombuffer(raw, dtype="<f4").copy()


def recording(recipe):
    if "prompt" in recipe:
        return floats(run(["ffmpeg", "-v", "error", "-f", "g722", "-i", f"{PROMPTS}/{recipe['prompt']}.g722",
                           "-f", "f32le", "-ac", "1", "-ar", "16000", "-"]))
    if "voice" in recipe:
        with tempfile.TemporaryDirectory() as scratch:
            wav = os.path.join(scratch, "spoken.wav")
            run(["espeak-ng", "-v", recipe["voice"], "-s", str(recipe["rate"]), "-w", wav, recipe["text"]])
            return floats(run(["ffmpeg", "-v", "error", "-i", wav, "-f", "f32le", "-ac", "1", "-ar", "16000", "-"]))
    if "pink_noise" in recipe:
        return floats(run(["sox", "-R", "-n", "-r", "16000", "-c", "1", "-b", "32", "-e", "floating-point", "-t",
                           "raw", "-", "synth", str(recipe["pink_noise"]), "pinknoise", "vol", "0.3"]))
    return np.zeros(int(recipe["silence"] * 16000), dtype=np.float32)


def reading(model, processor, samples):
    inputs = processor(samples, sampling_rate=16000, return_tensors="pt")
    with torch.no_grad():
        out = model.generate(**inputs, return_dict_in_generate=True)
    blank = model.config.blank_token_id
    tokens, frame = [], 0
    for token, advance in zip(out.sequences[0].tolist(), out.durations[0].tolist()):
        if token != blank:
            tokens.append({"id": token, "frame": frame, "duration": advance})
        frame += advance
    text = processor.batch_decode(out.sequences, skip_special_tokens=True)[0]
    return {"tokens": tokens, "text": text}


def main():
    folder = sys.argv[1]
    torch.set_num_threads(max(1, min(8, os.cpu_count() or 1)))
    processor = AutoProcessor.from_pretrained(folder)
    model = AutoModelForTDT.from_pretrained(folder, dtype=torch.float32).eval()
    readings = {}
    for name, recipe in RECORDINGS.items():
        readings[name] = {"made_by": recipe, **reading(model, processor, recording(recipe))}
        print(f"{name}: {readings[name]['text']}", file=sys.stderr)
    out = {"library": f"transformers {transformers.__version__}, torch {torch.__version__}, fp32 on the CPU",
           "readings": readings}
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "transformers_readings.json"), "w") as f:
        json.dump(out, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
