#!/usr/bin/env python3
"""Reference forward pass of a Whisper checkpoint in the published layout,
in numpy float64, written from the model's published architecture. The
engine's tests compare their results against what this writes.

usage: whisper_reference.py MODEL_FOLDER AUDIO_F32 OUT_FOLDER PREFIX_TOKENS
  AUDIO_F32      raw little-endian float32 samples at 16 kHz
  PREFIX_TOKENS  comma-separated token ids fed to the decoder for the logits check
Writes mel.f32, encoder.f32, logits.f32 (float32, row-major), and result.json
with the greedy tokens, segments, word times and language log-probabilities.
"""
import json
import math
import os
import re
import struct
import sys
import zlib

# Every product here is small: BLAS threads would only wait on one another,
# and on a busy machine their spinning took most of the run. Set before numpy
# loads its BLAS; the sums come out the same to within 1e-14.
for variable in ("OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(variable, "1")

import numpy as np  # noqa: E402

SAMPLE_RATE = 16000
N_FFT = 400
HOP = 160
CHUNK = 30 * SAMPLE_RATE
N_FRAMES = CHUNK // HOP


# ---- checkpoint ----------------------------------------------------------

def read_safetensors(path):
    with open(path, "rb") as f:
        blob = f.read()
    (n,) = struct.unpack("<Q", blob[:8])
    header = json.loads(blob[8:8 + n])
    base = 8 + n
    out = {}
    for name, entry in header.items():
        if name == "__metadata__":
            continue
        start, end = entry["data_offsets"]
        dtype = {"F32": np.float32, "F16": np.float16}[entry["dtype"]]
        arr = np.frombuffer(blob[base + start:base + end], dtype=dtype).reshape(entry["shape"])
        out[name.removeprefix("model.")] = arr.astype(np.float64)
    return out


# ---- front end -----------------------------------------------------------

def mel_filters(n_mels):
    def hz_to_mel(f):
        f_sp = 200.0 / 3
        mel = f / f_sp
        if f >= 1000.0:
            mel = 1000.0 / f_sp + math.log(f / 1000.0) / (math.log(6.4) / 27.0)
        return mel

    def mel_to_hz(m):
        f_sp = 200.0 / 3
        min_log_mel = 1000.0 / f_sp
        if m >= min_log_mel:
            return 1000.0 * math.exp(math.log(6.4) / 27.0 * (m - min_log_mel))
        return f_sp * m

    fft_freqs = np.linspace(0, SAMPLE_RATE / 2, N_FFT // 2 + 1)
    mels = np.linspace(hz_to_mel(0.0), hz_to_mel(SAMPLE_RATE / 2), n_mels + 2)
    mel_f = np.array([mel_to_hz(m) for m in mels])
    fdiff = np.diff(mel_f)
    ramps = mel_f[:, None] - fft_freqs[None, :]
    weights = np.zeros((n_mels, len(fft_freqs)))
    for i in range(n_mels):
        lower = -ramps[i] / fdiff[i]
        upper = ramps[i + 2] / fdiff[i + 1]
        weights[i] = np.maximum(0, np.minimum(lower, upper))
    enorm = 2.0 / (mel_f[2:n_mels + 2] - mel_f[:n_mels])
    return weights * enorm[:, None]


def log_mel(audio, n_mels, padding):
    audio = np.concatenate([audio.astype(np.float64), np.zeros(padding)])
    padded = np.pad(audio, (N_FFT // 2, N_FFT // 2), mode="reflect")
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(N_FFT) / N_FFT)
    n_frames = 1 + (len(padded) - N_FFT) // HOP
    frames = np.stack([padded[i * HOP:i * HOP + N_FFT] * window for i in range(n_frames)])
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    power = power[:-1].T
    mel_power = mel_filters(n_mels) @ power
    log_spec = np.log10(np.maximum(mel_power, 1e-10))
    log_spec = np.maximum(log_spec, log_spec.max() - 8.0)
    return (log_spec + 4.0) / 4.0


# ---- transformer ---------------------------------------------------------

def gelu(x):
    from math import erf
    return 0.5 * x * (1.0 + np.vectorize(erf)(x / math.sqrt(2.0)))


def layer_norm(x, w, prefix):
    mean = x.mean(-1, keepdims=True)
    var = ((x - mean) ** 2).mean(-1, keepdims=True)
    return (x - mean) / np.sqrt(var + 1e-5) * w[prefix + ".weight"] + w[prefix + ".bias"]


def dense(x, w, prefix, bias=True):
    y = x @ w[prefix + ".weight"].T
    return y + w[prefix + ".bias"] if bias else y


def softmax(x, axis=-1):
    x = x - x.max(axis=axis, keepdims=True)
    e = np.exp(x)
    return e / e.sum(axis=axis, keepdims=True)


def attention(x_q, x_kv, w, prefix, heads, causal, keep_qk=None):
    q = dense(x_q, w, prefix + ".q_proj")
    k = dense(x_kv, w, prefix + ".k_proj", bias=False)
    v = dense(x_kv, w, prefix + ".v_proj")
    n_q, d = q.shape
    hd = d // heads
    scale = hd ** -0.25
    qh = (q * scale).reshape(n_q, heads, hd).transpose(1, 0, 2)
    kh = (k * scale).reshape(-1, heads, hd).transpose(1, 0, 2)
    vh = v.reshape(-1, heads, hd).transpose(1, 0, 2)
    qk = qh @ kh.transpose(0, 2, 1)
    if causal:
        mask = np.triu(np.full((n_q, kh.shape[1]), -np.inf), 1)
        qk = qk + mask
    if keep_qk is not None:
        keep_qk.append(qk)
    out = softmax(qk) @ vh
    return dense(out.transpose(1, 0, 2).reshape(n_q, d), w, prefix + ".out_proj")


def conv1d(x, weight, bias, stride):
    # x: [channels, time]; weight [out, in, 3]; padding 1
    xp = np.pad(x, ((0, 0), (1, 1)))
    t_out = (x.shape[1] + 2 - 3) // stride + 1
    cols = np.stack([xp[:, k:k + stride * (t_out - 1) + 1:stride] for k in range(3)], axis=-1)  # [in, t, 3]
    return np.einsum("itk,oik->ot", cols, weight) + bias[:, None]


def encoder(mel, w, cfg):
    x = gelu(conv1d(mel, w["encoder.conv1.weight"], w["encoder.conv1.bias"], 1))
    x = gelu(conv1d(x, w["encoder.conv2.weight"], w["encoder.conv2.bias"], 2)).T
    x = x + w["encoder.embed_positions.weight"]
    for i in range(cfg["encoder_layers"]):
        p = "encoder.layers.%d." % i
        x = x + attention(layer_norm(x, w, p + "self_attn_layer_norm"), layer_norm(x, w, p + "self_attn_layer_norm"),
                          w, p + "self_attn", cfg["encoder_attention_heads"], False)
        h = layer_norm(x, w, p + "final_layer_norm")
        x = x + dense(gelu(dense(h, w, p + "fc1")), w, p + "fc2")
    return layer_norm(x, w, "encoder.layer_norm")


def decoder(tokens, audio, w, cfg, cross_qk=None):
    x = w["decoder.embed_tokens.weight"][tokens] + w["decoder.embed_positions.weight"][:len(tokens)]
    for i in range(cfg["decoder_layers"]):
        p = "decoder.layers.%d." % i
        h = layer_norm(x, w, p + "self_attn_layer_norm")
        x = x + attention(h, h, w, p + "self_attn", cfg["decoder_attention_heads"], True)
        keep = [] if cross_qk is not None else None
        x = x + attention(layer_norm(x, w, p + "encoder_attn_layer_norm"), audio, w, p + "encoder_attn",
                          cfg["decoder_attention_heads"], False, keep)
        if keep is not None:
            cross_qk.append(keep[0])
        h = layer_norm(x, w, p + "final_layer_norm")
        x = x + dense(gelu(dense(h, w, p + "fc1")), w, p + "fc2")
    x = layer_norm(x, w, "decoder.layer_norm")
    return x @ w["decoder.embed_tokens.weight"].T


# ---- tokenizer (decode side only) ---------------------------------------

def byte_decoder():
    bs = list(range(ord("!"), ord("~") + 1)) + list(range(0xA1, 0xAC + 1)) + list(range(0xAE, 0x100))
    cs = bs[:]
    n = 0
    for b in range(256):
        if b not in bs:
            bs.append(b)
            cs.append(256 + n)
            n += 1
    return {chr(c): b for b, c in zip(bs, cs)}


class Tokens:
    def __init__(self, tokenizer_json):
        vocab = dict(tokenizer_json["model"]["vocab"])
        for t in tokenizer_json.get("added_tokens", []):
            vocab[t["content"]] = t["id"]
        self.by_id = {i: s for s, i in vocab.items()}
        self.added = {t["id"] for t in tokenizer_json.get("added_tokens", [])}
        self.eot = vocab["<|endoftext|>"]
        self.sot = vocab["<|startoftranscript|>"]
        self.transcribe = vocab["<|transcribe|>"]
        self.translate = vocab["<|translate|>"]
        self.sot_prev = vocab["<|startofprev|>"]
        self.sot_lm = vocab["<|startoflm|>"]
        self.no_speech = vocab.get("<|nospeech|>", vocab.get("<|nocaptions|>"))
        self.no_timestamps = vocab["<|notimestamps|>"]
        self.timestamp_begin = self.no_timestamps + 1
        self.languages = []
        for i in range(self.sot + 1, self.sot + 200):
            s = self.by_id.get(i, "")
            m = re.fullmatch(r"<\|([a-z]{2,3})\|>", s)
            if not m:
                break
            self.languages.append((m.group(1), i))
        self.bd = byte_decoder()

    def token_bytes(self, t):
        s = self.by_id[t]
        if t in self.added:
            return s.encode()
        return bytes(self.bd[c] for c in s)

    def decode(self, tokens):
        return b"".join(self.token_bytes(t) for t in tokens if t < self.eot).decode("utf-8", errors="replace")

    def space_tokens(self):
        inv = {v: k for k, v in self.bd.items()}
        return [i for i, s in self.by_id.items() if s == inv[32]]


# ---- decoding ------------------------------------------------------------

def log_softmax(x):
    m = x.max()
    return x - (m + np.log(np.exp(x - m).sum()))


def greedy(audio, w, cfg, gen, tok, lang_token, sample_len, max_initial=1.0, prompt=()):
    # The text before the window, when there is any, goes first, cut to its
    # newest half of the text context.
    keep = cfg["max_target_positions"] // 2 - 1
    before = [tok.sot_prev] + list(prompt)[-keep:] if prompt else []
    initial = before + [tok.sot, lang_token, tok.transcribe]
    vocab = cfg["vocab_size"]
    suppress = list(gen.get("suppress_tokens", [])) + [tok.transcribe, tok.translate, tok.sot, tok.sot_prev,
                                                        tok.sot_lm, tok.no_speech]
    begin_suppress = list(gen.get("begin_suppress_tokens", [])) + tok.space_tokens() + [tok.eot]
    tb = tok.timestamp_begin
    tokens = list(initial)
    sampled, probs = [], []
    sum_logprob = 0.0
    no_speech = None
    for step in range(min(sample_len, cfg["max_target_positions"] - len(initial))):
        logits_all = decoder(tokens, audio, w, cfg)
        if no_speech is None:
            no_speech = float(np.exp(log_softmax(logits_all[len(before)]))[tok.no_speech])
        logits = logits_all[-1].copy()
        if not sampled:
            logits[begin_suppress] = -np.inf
        logits[suppress] = -np.inf
        logits[tok.no_timestamps] = -np.inf
        last_ts = len(sampled) >= 1 and sampled[-1] >= tb
        pen_ts = len(sampled) < 2 or sampled[-2] >= tb
        if last_ts:
            if pen_ts:
                logits[tb:] = -np.inf
            else:
                logits[:tok.eot] = -np.inf
        ts = [t for t in sampled if t >= tb]
        if ts:
            last = ts[-1] if (last_ts and not pen_ts) else ts[-1] + 1
            logits[tb:last] = -np.inf
        if not sampled:
            logits[:tb] = -np.inf
            logits[tb + round(max_initial / 0.02) + 1:] = -np.inf
        lp = log_softmax(logits)
        finite = lp[tb:][np.isfinite(lp[tb:])]
        ts_mass = np.log(np.exp(finite - finite.max()).sum()) + finite.max() if len(finite) else -np.inf
        if ts_mass > lp[:tb].max():
            logits[:tb] = -np.inf
        lp = log_softmax(logits)
        t = int(np.argmax(logits))
        sum_logprob += lp[t]
        if t == tok.eot:
            break
        sampled.append(t)
        probs.append(float(np.exp(lp[t])))
        tokens.append(t)
    return sampled, probs, sum_logprob / (len(sampled) + 1), no_speech


def median_filter(x, width):
    pad = width // 2
    if x.shape[-1] <= pad:
        return x
    xp = np.pad(x, [(0, 0)] * (x.ndim - 1) + [(pad, pad)], mode="reflect")
    windows = np.stack([xp[..., i:i + x.shape[-1]] for i in range(width)], axis=-1)
    return np.median(windows, axis=-1)


def dtw(x):
    n, m = x.shape
    cost = np.full((n + 1, m + 1), np.inf)
    trace = -np.ones((n + 1, m + 1))
    cost[0, 0] = 0
    for j in range(1, m + 1):
        for i in range(1, n + 1):
            c0, c1, c2 = cost[i - 1, j - 1], cost[i - 1, j], cost[i, j - 1]
            if c0 < c1 and c0 < c2:
                c, t = c0, 0
            elif c1 < c0 and c1 < c2:
                c, t = c1, 1
            else:
                c, t = c2, 2
            cost[i, j] = x[i - 1, j - 1] + c
            trace[i, j] = t
    i, j = n, m
    trace[0, :] = 2
    trace[:, 0] = 1
    path = []
    while i > 0 or j > 0:
        path.append((i - 1, j - 1))
        t = trace[i, j]
        if t == 0:
            i -= 1
            j -= 1
        elif t == 1:
            i -= 1
        else:
            j -= 1
    path = np.array(path[::-1])
    return path[:, 0], path[:, 1]


def words_of(tok, text_tokens):
    pieces, pending, pend_tok = [], b"", []
    for t in text_tokens:
        pending += tok.token_bytes(t)
        pend_tok.append(t)
        s = pending.decode("utf-8", errors="replace")
        if "\ufffd" not in s or len(pending) > 64:
            pieces.append((s, pend_tok))
            pending, pend_tok = b"", []
    if pend_tok:
        pieces.append((pending.decode("utf-8", errors="replace"), pend_tok))
    words = []
    punct = set("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~")
    for s, ts in pieces:
        if ts[0] >= tok.eot or s.startswith(" ") or (len(s.strip()) == 1 and s.strip() in punct) or not words:
            words.append([s, list(ts)])
        else:
            words[-1][0] += s
            words[-1][1] += ts
    return words


def word_times(audio, w, cfg, gen, tok, lang_token, text_tokens, probs, num_frames):
    tokens = [tok.sot, lang_token, tok.transcribe, tok.no_timestamps] + text_tokens + [tok.eot]
    qks = []
    decoder(tokens, audio, w, cfg, qks)
    heads = gen["alignment_heads"]
    weights = np.stack([qks[l][h] for l, h in heads])[:, :, :num_frames // 2]
    weights = softmax(weights)
    mean = weights.mean(axis=-2, keepdims=True)
    std = weights.std(axis=-2, keepdims=True)
    weights = median_filter((weights - mean) / std, 7)
    matrix = weights.mean(axis=0)[3:-1]
    text_idx, time_idx = dtw(-matrix)
    jumps = np.pad(np.diff(text_idx), (1, 0), constant_values=1).astype(bool)
    jump_times = time_idx[jumps] / 50.0
    words = words_of(tok, text_tokens)
    out, b = [], 0
    for word, ts in words:
        e = b + len(ts)
        out.append({"word": word, "start": float(jump_times[b]), "end": float(jump_times[e]),
                    "probability": float(np.mean(probs[b:e])), "_n": len(ts)})
        b = e
    return out


SENTENCE_ENDS = ".\u3002!\uff01?\uff1f"
OPENING = "\"'\u201c\u00bf([{-"
CLOSING = "\"'.\u3002,\uff0c!\uff01?\uff1f:\uff1a\u201d)]}\u3001"


def trim_sentence_ends(words, median):
    """A sentence's closing mark, or the word after one, lasts at most twice
    the median duration."""
    longest = 2 * median
    if median <= 0:
        return
    for i in range(1, len(words)):
        if words[i]["end"] - words[i]["start"] > longest:
            if words[i]["word"] and words[i]["word"] in SENTENCE_ENDS:
                words[i]["end"] = words[i]["start"] + longest
            elif words[i - 1]["word"] and words[i - 1]["word"] in SENTENCE_ENDS:
                words[i]["start"] = words[i]["end"] - longest


def merge_punctuation(words):
    """Opening marks join the word after them, closing ones the word before;
    the mark's own entry is left empty."""
    i, j = len(words) - 2, len(words) - 1
    while i >= 0:
        prev, nxt = words[i], words[j]
        if prev["word"].startswith(" ") and prev["word"].strip() in OPENING:
            nxt["word"] = prev["word"] + nxt["word"]
            nxt["_n"] += prev["_n"]
            prev["word"], prev["_n"] = "", 0
        else:
            j = i
        i -= 1
    i, j = 0, 1
    while j < len(words):
        prev, nxt = words[i], words[j]
        if not prev["word"].endswith(" ") and nxt["word"] in CLOSING:
            prev["word"] += nxt["word"]
            prev["_n"] += nxt["_n"]
            nxt["word"], nxt["_n"] = "", 0
        else:
            i = j
        j += 1


def speech_end(segments):
    for s in reversed(segments):
        if s["words"]:
            return s["words"][-1]["end"]
    return segments[-1]["end"] if segments else None


def padded_window(mel, seek, content):
    # A window past the audio is padded with zeros of the scaled log-mel,
    # not with the log-mel of the silence computed past it.
    seg = mel[:, seek:min(seek + N_FRAMES, content)]
    return np.pad(seg, ((0, 0), (0, N_FRAMES - seg.shape[1])))


def settle_on_words(s, median, last_speech):
    """The segment's times from its words' (the toolkit's rules after its word
    alignment): a long first word after a pause is cut to twice the median,
    then the segment starts and ends with its words unless a word reaches more
    than half a second past it. Answers where speech was last heard."""
    ws = s["words"]
    if not ws:
        return last_speech
    longest = 2 * median
    first = ws[0]
    if first["end"] - last_speech > 4 * median and (
            first["end"] - first["start"] > longest
            or (len(ws) > 1 and ws[1]["end"] - first["start"] > 2 * longest)):
        if len(ws) > 1 and ws[1]["end"] - ws[1]["start"] > longest:
            boundary = max(ws[1]["end"] / 2, ws[1]["end"] - longest)
            first["end"] = ws[1]["start"] = boundary
        first["start"] = max(0.0, first["end"] - longest)
    if s["start"] < first["end"] and s["start"] - 0.5 > first["start"]:
        first["start"] = max(0.0, min(first["end"] - median, s["start"]))
    else:
        s["start"] = first["start"]
    last = ws[-1]
    if s["end"] > last["start"] and s["end"] + 0.5 < last["end"]:
        last["end"] = max(last["start"] + median, s["end"])
    else:
        s["end"] = last["end"]
    return s["end"]


def transcribe(audio_samples, w, cfg, gen, tok, lang_token, sample_len, condition=True):
    mel = log_mel(audio_samples, cfg["num_mel_bins"], CHUNK)
    content = mel.shape[1] - N_FRAMES
    audio_seconds = len(audio_samples) / SAMPLE_RATE
    seek, segments, windows = 0, [], []
    context = []
    last_speech = 0.0
    tb = tok.timestamp_begin
    while seek < content:
        offset = seek * HOP / SAMPLE_RATE
        size = min(N_FRAMES, content - seek)
        audio = encoder(padded_window(mel, seek, content), w, cfg)
        toks, probs, avg, no_speech = greedy(audio, w, cfg, gen, tok, lang_token, sample_len, prompt=context)
        windows.append({"offset": offset, "tokens": toks, "avg_logprob": avg, "no_speech_prob": no_speech,
                        "compression_ratio": len(tok.decode(toks).encode()) / len(zlib.compress(tok.decode(toks).encode()))
                        if toks else 0.0})
        start_seek = seek
        is_ts = [t >= tb for t in toks]
        single_end = len(toks) >= 2 and not is_ts[-2] and is_ts[-1]
        cuts = [i for i in range(1, len(toks)) if is_ts[i - 1] and is_ts[i]]
        win_segments = []
        next_seek = seek + size
        if cuts:
            if single_end:
                cuts.append(len(toks))
            last = 0
            for c in cuts:
                part = toks[last:c]
                win_segments.append({"start": offset + (part[0] - tb) * 0.02, "end": offset + (part[-1] - tb) * 0.02,
                                     "tokens": part})
                last = c
            if not single_end:
                next_seek = seek + (toks[last - 1] - tb) * 2
        else:
            dur = size * HOP / SAMPLE_RATE
            tss = [t for t in toks if t >= tb]
            if tss and tss[-1] != tb:
                dur = (tss[-1] - tb) * 0.02
            if toks:
                win_segments.append({"start": offset, "end": offset + dur, "tokens": toks})
        text_tokens = [t for t in toks if t < tok.eot]
        text_probs = [p for t, p in zip(toks, probs) if t < tok.eot]
        words = word_times(audio, w, cfg, gen, tok, lang_token, text_tokens, text_probs, size) if text_tokens else []
        durations = [wd["end"] - wd["start"] for wd in words if wd["end"] - wd["start"] != 0]
        median = min(0.7, float(np.median(durations))) if durations else 0.0
        trim_sentence_ends(words, median)
        merge_punctuation(words)
        k = 0
        speech = last_speech
        for s in win_segments:
            s["text"] = tok.decode([t for t in s["tokens"] if t < tok.eot])
            remaining = sum(1 for t in s["tokens"] if t < tok.eot)
            s["words"] = []
            while remaining > 0 and k < len(words):
                word = dict(words[k])
                k += 1
                remaining -= word.pop("_n")
                if not word["word"]:
                    continue
                word["start"] = round(word["start"] + offset, 2)
                word["end"] = round(word["end"] + offset, 2)
                s["words"].append(word)
            speech = settle_on_words(s, median, speech)
        # With words the window ends where its last complete segment's last
        # word does, unless its last segment was closed.
        if not single_end:
            end = speech_end(win_segments)
            if end is not None and end > offset:
                next_seek = int(round(end * 100))
        if next_seek <= start_seek:
            next_seek = start_seek + size
        limit = min(next_seek * HOP / SAMPLE_RATE, audio_seconds)
        for s in win_segments:
            s["end"] = min(s["end"], limit)
            s["start"] = min(s["start"], s["end"])
            # A word stays inside its segment.
            low, high = s["start"], s["end"]
            for word in s["words"]:
                word["start"] = min(max(word["start"], low), high)
                word["end"] = min(max(word["end"], word["start"]), high)
            if s["start"] == s["end"] or not s["text"].strip():
                s["text"], s["tokens"], s["words"] = "", [], []
        end = speech_end(win_segments)
        if end is not None:
            last_speech = end
        for s in win_segments:
            context += s["tokens"]
            segments.append(s)
        if not condition:
            context = []
        seek = next_seek
    return mel, segments, windows


def main():
    model_folder, audio_path, out_folder, prefix = sys.argv[1:5]
    with open(os.path.join(model_folder, "config.json")) as f:
        cfg = json.load(f)
    with open(os.path.join(model_folder, "generation_config.json")) as f:
        gen = json.load(f)
    with open(os.path.join(model_folder, "tokenizer.json")) as f:
        tok = Tokens(json.load(f))
    w = read_safetensors(os.path.join(model_folder, "model.safetensors"))
    samples = np.fromfile(audio_path, dtype="<f4")
    lang_token = dict(tok.languages)["en"]
    sample_len = int(os.environ.get("REFERENCE_SAMPLE_LEN", "40"))

    condition = os.environ.get("REFERENCE_CONDITION", "1") == "1"
    mel, segments, windows = transcribe(samples, w, cfg, gen, tok, lang_token, sample_len, condition)
    mel.astype("<f4").tofile(os.path.join(out_folder, "mel.f32"))
    # The language is read on the first window as it is decoded.
    audio = encoder(padded_window(mel, 0, mel.shape[1] - N_FRAMES), w, cfg)
    audio.astype("<f4").tofile(os.path.join(out_folder, "encoder.f32"))
    prefix_tokens = [int(t) for t in prefix.split(",")]
    decoder(prefix_tokens, audio, w, cfg).astype("<f4").tofile(os.path.join(out_folder, "logits.f32"))
    lang_logits = decoder([tok.sot], audio, w, cfg)[0]
    ids = [i for _, i in tok.languages]
    lang_lp = log_softmax(lang_logits[ids])
    result = {"segments": segments, "windows": windows,
              "languages": [[code, float(lp)] for (code, _), lp in zip(tok.languages, lang_lp)]}
    with open(os.path.join(out_folder, "result.json"), "w") as f:
        json.dump(result, f)


if __name__ == "__main__":
    main()
