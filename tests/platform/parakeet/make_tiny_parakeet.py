#!/usr/bin/env python3
"""Tiny random Parakeet TDT checkpoints in the published `.nemo` layout, and
an independent reference forward pass over them, written from the model's
published architecture with torch building blocks (stft, conv, LSTM) in
float64. The engine's tests and the end-to-end tests compare against it.

usage:
  make_tiny_parakeet.py write OUT.nemo [--seed N] [--shape tiny|real] [--features F]
      [--layers L] [--edit KEY=VALUE ...] [--drop TENSOR ...] [--add TENSOR ...] [--control PIECE ...]
      --edit sets every config line `KEY: …` to the value; --drop leaves a tensor out;
      --add puts in a small tensor the network has no place for; --control makes a piece
      one of the tokenizer's control pieces, which its decoder spells as nothing.
  make_tiny_parakeet.py reference MODEL.nemo AUDIO [--joint-frame N] [--encoder-in-halves]
      AUDIO is a 16 kHz mono PCM WAV (16- or 32-bit) or raw little-endian float32 samples.
      --encoder-in-halves rounds the encoder layers' matrices to IEEE halves first, as
      the engine holds them on its fp32 paths.
      Prints JSON: valid mel frames, mel [frames][features], encoder [frames][d_model],
      joint logits at one frame from the start state, greedy tokens with their
      frames and durations, and the text.
"""
import argparse
import io
import json
import math
import os
import re
import sys
import tarfile
import tempfile
import unicodedata
import wave

import numpy as np
import torch

SAMPLE_RATE = 16000
N_FFT = 512
WINDOW = 400
HOP = 160
LOG_GUARD = 2.0 ** -24
NORM_EPS = 1e-5
TOKENIZER_ID = "5f0c3a9de2b84c6d9a1e7b3c2d4f6a8b"

SHAPES = {
    "tiny": dict(features=32, d_model=32, heads=4, layers=2, ff=4, kernel=9, channels=8,
                 pred_hidden=24, pred_layers=2, joint_hidden=20, vocab=40),
    # Wide enough that one tensor is a small part of the file.
    "wide": dict(features=32, d_model=512, heads=4, layers=2, ff=4, kernel=9, channels=8,
                 pred_hidden=24, pred_layers=2, joint_hidden=20, vocab=40),
    "real": dict(features=128, d_model=1024, heads=8, layers=24, ff=4, kernel=9, channels=256,
                 pred_hidden=640, pred_layers=2, joint_hidden=640, vocab=8192),
}
DURATIONS = [0, 1, 2, 3, 4]
MAX_SYMBOLS = 10

WORDS = ["the", "a", "of", "and", "to", "in", "is", "it", "that", "was", "for", "on", "are", "with",
         "as", "he", "be", "at", "by", "this"]


# ---- writing ---------------------------------------------------------------

def vocabulary(size):
    pieces = ["<unk>"]
    pieces += ["\u2581" + w for w in WORDS]
    pieces += ["s", "ed", "ing", "'", ",", ".", "?", "er", "ly", "-", "\u2581I'm", "\u00e9"]
    letters = "abcdefghijklmnopqrstuvwxyz"
    i = 0
    while len(pieces) < size:
        pieces.append(("\u2581" if i % 2 == 0 else "") + letters[i % 26] + letters[(i // 26) % 26])
        i += 1
    return pieces[:size]


def slaney_mel_filters(n_mels, n_fft=N_FFT, sr=SAMPLE_RATE):
    """The toolkit's Slaney mel bank (its audio library's, float32), step by step."""
    f_sp, min_log_hz = 200.0 / 3, 1000.0
    min_log_mel, logstep = min_log_hz / f_sp, np.log(6.4) / 27.0

    def hz_to_mel(f):
        return f / f_sp if f < min_log_hz else min_log_mel + np.log(f / min_log_hz) / logstep

    def mel_to_hz(m):
        m = np.asarray(m, dtype=np.float64)
        return np.where(m >= min_log_mel, min_log_hz * np.exp(logstep * (m - min_log_mel)), f_sp * m)

    bins = np.fft.rfftfreq(n=n_fft, d=1.0 / sr)
    edges = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(sr / 2), n_mels + 2))
    bank = np.zeros((n_mels, n_fft // 2 + 1), dtype=np.float32)
    ramps = np.subtract.outer(edges, bins)
    fdiff = np.diff(edges)
    for m in range(n_mels):
        bank[m] = np.maximum(0, np.minimum(-ramps[m] / fdiff[m], ramps[m + 2] / fdiff[m + 1]))
    bank *= (2.0 / (edges[2:n_mels + 2] - edges[:n_mels]))[:, np.newaxis]
    return bank


def yaml_scalar(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if value is None:
        return "null"
    if isinstance(value, (int, float)):
        return repr(value)
    text = str(value)
    if re.fullmatch(r"[A-Za-z_\u2581\u00e9][A-Za-z0-9_.\u2581\u00e9/-]*", text) and text not in ("true", "false", "null"):
        return text
    return "'" + text.replace("'", "''") + "'"


def yaml_lines(node, indent=0):
    pad = "  " * indent
    lines = []
    for key, value in node.items():
        if isinstance(value, dict):
            if value:
                lines.append(f"{pad}{key}:")
                lines += yaml_lines(value, indent + 1)
            else:
                lines.append(f"{pad}{key}: {{}}")
        elif isinstance(value, list) and key == "vocabulary":
            lines.append(f"{pad}{key}:")
            lines += [f"{pad}- {yaml_scalar(item)}" for item in value]
        elif isinstance(value, list):
            lines.append(f"{pad}{key}: [" + ", ".join(yaml_scalar(v) for v in value) + "]")
        else:
            lines.append(f"{pad}{key}: {yaml_scalar(value)}")
    return lines


def model_config(s, pieces):
    return {
        "sample_rate": SAMPLE_RATE,
        "log_prediction": True,
        "train_ds": {"manifest_filepath": None, "sample_rate": SAMPLE_RATE, "batch_size": 16, "shuffle": True,
                     "tarred_audio_filepaths": None, "bucketing_weights": [1, 2]},
        "model_defaults": {"enc_hidden": s["d_model"], "pred_hidden": s["pred_hidden"],
                           "joint_hidden": s["joint_hidden"], "tdt_durations": DURATIONS,
                           "num_tdt_durations": len(DURATIONS)},
        "tokenizer": {"dir": None, "type": "bpe", "model_path": f"nemo:{TOKENIZER_ID}_tokenizer.model",
                      "vocab_path": f"nemo:{TOKENIZER_ID}_vocab.txt",
                      "spe_tokenizer_vocab": f"nemo:{TOKENIZER_ID}_tokenizer.vocab"},
        "preprocessor": {"_target_": "nemo.collections.asr.modules.AudioToMelSpectrogramPreprocessor",
                         "sample_rate": SAMPLE_RATE, "normalize": "per_feature", "window_size": 0.025,
                         "window_stride": 0.01, "window": "hann", "features": s["features"], "n_fft": N_FFT,
                         "log": True, "frame_splicing": 1, "dither": 1.0e-05, "pad_to": 0, "pad_value": 0.0,
                         "preemph": 0.97, "log_zero_guard_type": "add", "log_zero_guard_value": LOG_GUARD},
        "spec_augment": {"_target_": "nemo.collections.asr.modules.SpectrogramAugmentation", "freq_masks": 2,
                         "time_masks": 10, "freq_width": 27, "time_width": 0.05},
        "encoder": {"_target_": "nemo.collections.asr.modules.ConformerEncoder", "feat_in": s["features"],
                    "feat_out": -1, "n_layers": s["layers"], "d_model": s["d_model"], "use_bias": False,
                    "subsampling": "dw_striding", "subsampling_factor": 8,
                    "subsampling_conv_channels": s["channels"], "causal_downsampling": False,
                    "ff_expansion_factor": s["ff"], "self_attention_model": "rel_pos", "n_heads": s["heads"],
                    "att_context_size": [-1, -1], "att_context_style": "regular", "xscaling": False,
                    "untie_biases": True, "pos_emb_max_len": 5000, "conv_kernel_size": s["kernel"],
                    "conv_norm_type": "batch_norm", "conv_context_size": None, "dropout": 0.1,
                    "dropout_pre_encoder": 0.1, "dropout_emb": 0.0, "dropout_att": 0.1},
        "decoder": {"_target_": "nemo.collections.asr.modules.RNNTDecoder", "normalization_mode": None,
                    "random_state_sampling": False, "blank_as_pad": True, "vocab_size": len(pieces),
                    "prednet": {"pred_hidden": s["pred_hidden"], "pred_rnn_layers": s["pred_layers"],
                                "t_max": None, "dropout": 0.2}},
        "joint": {"_target_": "nemo.collections.asr.modules.RNNTJoint", "log_softmax": None,
                  "preserve_memory": False, "fuse_loss_wer": True, "fused_batch_size": 4,
                  "jointnet": {"joint_hidden": s["joint_hidden"], "activation": "relu", "dropout": 0.2,
                               "encoder_hidden": s["d_model"], "pred_hidden": s["pred_hidden"]},
                  "num_classes": len(pieces), "vocabulary": pieces, "num_extra_outputs": len(DURATIONS)},
        "decoding": {"strategy": "greedy_batch", "model_type": "tdt", "durations": DURATIONS,
                     "greedy": {"max_symbols": MAX_SYMBOLS}},
        "loss": {"loss_name": "tdt", "tdt_kwargs": {"fastemit_lambda": 0.0, "clamp": -1.0,
                                                    "durations": DURATIONS, "sigma": 0.02, "omega": 0.1}},
        "optim": {"name": "adamw", "lr": 0.001, "betas": [0.9, 0.98], "weight_decay": 0.001},
        "target": "nemo.collections.asr.models.rnnt_bpe_models.EncDecRNNTBPEModel",
        "nemo_version": "2.4.0",
    }


def state_dict(s, seed, block_biases=False):
    g = torch.Generator().manual_seed(seed)

    def rand(*shape, scale=1.0):
        return (torch.randn(*shape, generator=g, dtype=torch.float32) * scale).contiguous()

    def fan(*shape):
        fan_in = int(np.prod(shape[1:]))
        return rand(*shape, scale=1.0 / math.sqrt(fan_in))

    d, c, f, h = s["d_model"], s["channels"], s["features"], s["heads"]
    sd = {}
    sd["preprocessor.featurizer.window"] = torch.hann_window(WINDOW, periodic=False, dtype=torch.float32)
    sd["preprocessor.featurizer.fb"] = torch.tensor(slaney_mel_filters(f), dtype=torch.float32).unsqueeze(0)
    sd["encoder.pre_encode.conv.0.weight"] = fan(c, 1, 3, 3)
    sd["encoder.pre_encode.conv.0.bias"] = rand(c, scale=0.1)
    for dw, pw in ((2, 3), (5, 6)):
        sd[f"encoder.pre_encode.conv.{dw}.weight"] = fan(c, 1, 3, 3)
        sd[f"encoder.pre_encode.conv.{dw}.bias"] = rand(c, scale=0.1)
        sd[f"encoder.pre_encode.conv.{pw}.weight"] = fan(c, c, 1, 1)
        sd[f"encoder.pre_encode.conv.{pw}.bias"] = rand(c, scale=0.1)
    reduced = f
    for _ in range(3):
        reduced = (reduced - 1) // 2 + 1
    sd["encoder.pre_encode.out.weight"] = fan(d, c * reduced)
    sd["encoder.pre_encode.out.bias"] = rand(d, scale=0.1)

    def norm(name, width):
        sd[name + ".weight"] = 1.0 + rand(width, scale=0.1)
        sd[name + ".bias"] = rand(width, scale=0.1)

    for n in range(s["layers"]):
        p = f"encoder.layers.{n}."
        for ff in ("feed_forward1", "feed_forward2"):
            norm(p + "norm_" + ff, d)
            sd[p + ff + ".linear1.weight"] = fan(d * s["ff"], d)
            sd[p + ff + ".linear2.weight"] = fan(d, d * s["ff"])
        norm(p + "norm_conv", d)
        sd[p + "conv.pointwise_conv1.weight"] = fan(2 * d, d, 1)
        sd[p + "conv.depthwise_conv.weight"] = fan(d, 1, s["kernel"])
        sd[p + "conv.batch_norm.weight"] = 1.0 + rand(d, scale=0.1)
        sd[p + "conv.batch_norm.bias"] = rand(d, scale=0.1)
        sd[p + "conv.batch_norm.running_mean"] = rand(d, scale=0.1)
        sd[p + "conv.batch_norm.running_var"] = 0.5 + torch.rand(d, generator=g)
        sd[p + "conv.batch_norm.num_batches_tracked"] = torch.tensor(1234, dtype=torch.int64)
        sd[p + "conv.pointwise_conv2.weight"] = fan(d, d, 1)
        norm(p + "norm_self_att", d)
        for proj in ("linear_q", "linear_k", "linear_v", "linear_out", "linear_pos"):
            sd[p + f"self_attn.{proj}.weight"] = fan(d, d)
        sd[p + "self_attn.pos_bias_u"] = rand(h, d // h, scale=0.1)
        sd[p + "self_attn.pos_bias_v"] = rand(h, d // h, scale=0.1)
        norm(p + "norm_out", d)
        if block_biases:
            for name, width in ((p + "feed_forward1.linear1", d * s["ff"]), (p + "feed_forward1.linear2", d),
                                (p + "feed_forward2.linear1", d * s["ff"]), (p + "feed_forward2.linear2", d),
                                (p + "conv.pointwise_conv1", 2 * d), (p + "conv.depthwise_conv", d),
                                (p + "conv.pointwise_conv2", d), (p + "self_attn.linear_q", d),
                                (p + "self_attn.linear_k", d), (p + "self_attn.linear_v", d),
                                (p + "self_attn.linear_out", d)):
                sd[name + ".bias"] = rand(width, scale=0.1)

    vocab, ph, jh = s["vocab"], s["pred_hidden"], s["joint_hidden"]
    embed = rand(vocab + 1, ph, scale=0.5)
    embed[vocab] = 0  # the blank is the padding row, as the publisher's embedding keeps it
    sd["decoder.prediction.embed.weight"] = embed
    for layer in range(s["pred_layers"]):
        for kind in ("ih", "hh"):
            sd[f"decoder.prediction.dec_rnn.lstm.weight_{kind}_l{layer}"] = fan(4 * ph, ph)
            sd[f"decoder.prediction.dec_rnn.lstm.bias_{kind}_l{layer}"] = rand(4 * ph, scale=0.1)
    sd["joint.pred.weight"] = fan(jh, ph)
    sd["joint.pred.bias"] = rand(jh, scale=0.1)
    sd["joint.enc.weight"] = fan(jh, d)
    sd["joint.enc.bias"] = rand(jh, scale=0.1)
    out = vocab + 1 + len(DURATIONS)
    joint_net = fan(out, jh)
    joint_net[vocab + 1:] *= 0.5
    sd["joint.joint_net.2.weight"] = joint_net
    bias = rand(out, scale=0.1)
    # A random joint would emit a token at nearly every frame or none at
    # all; this blank and these durations give speech a few tokens a second.
    if vocab <= 1000:
        bias[vocab] += 1.0
        bias[vocab + 1:] += torch.tensor([0.2, 0.8, 0.6, 0.0, -0.5])
    else:
        # At the published size random frames barely differ, so a token
        # would come at every frame or at none, as the blank's bias falls.
        # Instead the blank never wins and every token lasts four frames:
        # 3.1 tokens a second at 12.5 frames a second, about the rate of
        # speech, each a full step of the prediction network and joint.
        bias[vocab] -= 20.0
        bias[vocab + 1:] += torch.tensor([-10.0, -10.0, -10.0, -10.0, 10.0])
    sd["joint.joint_net.2.bias"] = bias
    return sd


def centre_joint_on_speech(sd):
    """Random encoder outputs vary little from frame to frame around a large
    constant; scaling the joint's encoder projection and centring it on a
    speech-like signal makes the tokens follow the audio."""
    t = np.arange(2 * SAMPLE_RATE) / SAMPLE_RATE
    noise = np.random.default_rng(7).normal(0, 0.05, t.size)
    signal = 0.3 * np.sin(2 * np.pi * (300 * t + 400 * t * t)) + noise
    doubles = {k: (v.double() if v.is_floating_point() else v) for k, v in sd.items()}
    published_front = {"preemph": 0.97, "clamp": False, "guard": LOG_GUARD}
    mean = encode(doubles, features(doubles, published_front, signal), False).mean(dim=0)
    weight = sd["joint.enc.weight"] * 6.0
    sd["joint.enc.weight"] = weight
    sd["joint.enc.bias"] = (-(weight.double() @ mean)).float()
    return sd


def protobuf_varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        out.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(out)


def protobuf_field(number, wire_type, payload):
    key = protobuf_varint(number << 3 | wire_type)
    if wire_type == 2:
        return key + protobuf_varint(len(payload)) + payload
    return key + payload


def sentencepiece_model(pieces, controls):
    """A `ModelProto` holding the pieces (piece, score, type) and an empty
    training settings, as the tokenizer library writes one."""
    NORMAL, UNKNOWN, CONTROL = 1, 2, 3
    out = b""
    for i, piece in enumerate(pieces):
        kind = UNKNOWN if piece == "<unk>" else CONTROL if piece in controls else NORMAL
        message = (protobuf_field(1, 2, piece.encode()) + protobuf_field(2, 5, np.float32(-i).tobytes())
                   + protobuf_field(3, 0, protobuf_varint(kind)))
        out += protobuf_field(1, 2, message)
    return out + protobuf_field(2, 2, b"")


def add_member(tar, name, data):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mtime = 0
    tar.addfile(info, io.BytesIO(data))


# The library layout's names for the toolkit's, each the whole of one or
# more name segments (the inverse of the engine's mapping).
LIBRARY_RENAMES = [
    ("encoder.pre_encode.conv.", "encoder.subsampling.layers."),
    ("encoder.pre_encode.out.", "encoder.subsampling.linear."),
    (".self_attn.linear_q.", ".self_attn.q_proj."),
    (".self_attn.linear_k.", ".self_attn.k_proj."),
    (".self_attn.linear_v.", ".self_attn.v_proj."),
    (".self_attn.linear_out.", ".self_attn.o_proj."),
    (".self_attn.linear_pos.", ".self_attn.relative_k_proj."),
    (".self_attn.pos_bias_u", ".self_attn.bias_u"),
    (".self_attn.pos_bias_v", ".self_attn.bias_v"),
    (".conv.batch_norm.", ".conv.norm."),
    ("decoder.prediction.embed.", "decoder.embedding."),
    ("decoder.prediction.dec_rnn.lstm.", "decoder.lstm."),
    ("joint.pred.", "decoder.decoder_projector."),
    ("joint.enc.", "encoder_projector."),
    ("joint.joint_net.2.", "joint.head."),
]


def library_name(name):
    for toolkit, library in LIBRARY_RENAMES:
        if name.startswith(toolkit) or (toolkit.startswith(".") and toolkit in name):
            return name.replace(toolkit, library, 1)
    return name


def safetensors_bytes(tensors):
    """The safetensors file of the tensors, as the library writes it."""
    kinds = {torch.float32: "F32", torch.int64: "I64", torch.float16: "F16", torch.bfloat16: "BF16"}
    header, blobs, offset = {"__metadata__": {"format": "pt"}}, [], 0
    for name in sorted(tensors):
        t = tensors[name].contiguous()
        data = t.view(torch.uint8).numpy().tobytes() if t.dim() else t.reshape(1).view(torch.uint8).numpy().tobytes()
        header[name] = {"dtype": kinds[t.dtype], "shape": list(t.shape), "data_offsets": [offset, offset + len(data)]}
        blobs.append(data)
        offset += len(data)
    text = json.dumps(header, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 8)
    return len(text).to_bytes(8, "little") + text + b"".join(blobs)


def library_config(s):
    return {
        "architectures": ["ParakeetForTDT"], "model_type": "parakeet_tdt", "blank_token_id": s["vocab"],
        "decoder_hidden_size": s["pred_hidden"], "durations": DURATIONS, "hidden_act": "relu",
        "max_symbols_per_step": MAX_SYMBOLS, "num_decoder_layers": s["pred_layers"], "vocab_size": s["vocab"] + 1,
        "encoder_config": {
            "attention_bias": False, "convolution_bias": False, "conv_kernel_size": s["kernel"],
            "hidden_act": "silu", "hidden_size": s["d_model"], "intermediate_size": s["d_model"] * s["ff"],
            "max_position_embeddings": 5000, "model_type": "parakeet_encoder", "num_attention_heads": s["heads"],
            "num_hidden_layers": s["layers"], "num_key_value_heads": s["heads"], "num_mel_bins": s["features"],
            "scale_input": False, "subsampling_conv_channels": s["channels"], "subsampling_conv_kernel_size": 3,
            "subsampling_conv_stride": 2, "subsampling_factor": 8},
    }


def library_processor(s):
    return {"blank_token": "<blank>", "processor_class": "ParakeetProcessor",
            "feature_extractor": {"feature_extractor_type": "ParakeetFeatureExtractor", "feature_size": s["features"],
                                  "hop_length": HOP, "n_fft": N_FFT, "preemphasis": 0.97,
                                  "sampling_rate": SAMPLE_RATE, "win_length": WINDOW}}


def library_tokenizer(pieces, controls, special, plain):
    """Its added tokens: the unknown piece and the control pieces as special
    tokens, `plain` ones as text (as the published tokenizer adds its digits)."""
    added = [{"id": i, "content": p, "single_word": False, "lstrip": False, "rstrip": False, "normalized": False,
              "special": p not in plain} for i, p in enumerate(pieces) if p == "<unk>" or p in controls or p in plain]
    added.append({"id": len(pieces), "content": "<blank>", "single_word": False, "lstrip": False, "rstrip": False,
                  "normalized": False, "special": True})
    return {"version": "1.0", "truncation": None, "padding": None, "added_tokens": added if special else [],
            "normalizer": None, "pre_tokenizer": {"type": "Metaspace", "replacement": "\u2581"},
            "post_processor": None, "decoder": {"type": "Metaspace", "replacement": "\u2581"},
            "model": {"type": "BPE", "unk_token": "<unk>", "vocab": {p: i for i, p in enumerate(pieces)},
                      "merges": []}}


def set_dotted(config, key, value):
    node = config
    *path, last = key.split(".")
    for part in path:
        node = node[part]
    if last not in node:
        sys.exit(f"no key {key} in the config")
    node[last] = json.loads(value)


def write_library(args, s, pieces):
    """The library layout: a folder of config.json, processor_config.json,
    tokenizer.json and model.safetensors (the same weights a `.nemo` of this
    seed holds, under the library's names, with the front end's window and
    mel bank left to the reader to compute)."""
    config = library_config(s)
    for edit in args.edit or []:
        key, value = edit.split("=", 1)
        set_dotted(config, key, value)
    sd = state_dict(s, args.seed)
    if args.shape == "tiny":
        centre_joint_on_speech(sd)
    if args.nemo:
        write_nemo(args.nemo, "\n".join(yaml_lines(model_config(s, pieces))) + "\n", dict(sd), pieces, set())
    tensors = {library_name(k): v for k, v in sd.items() if not k.startswith("preprocessor.")}
    for name in args.drop or []:
        del tensors[name]
    for name in args.add or []:
        tensors[name] = torch.zeros(4)
    os.makedirs(args.out, exist_ok=True)
    files = {"config.json": json.dumps(config, indent=2).encode(),
             "processor_config.json": json.dumps(library_processor(s), indent=2).encode(),
             "tokenizer.json": json.dumps(library_tokenizer(pieces, set(args.control or []), not args.no_special,
                                                            set(args.plain or [])),
                                          ensure_ascii=False).encode(),
             "model.safetensors": safetensors_bytes(tensors)}
    for name, data in files.items():
        with open(os.path.join(args.out, name), "wb") as out:
            out.write(data)


def write_nemo(path, config, sd, pieces, controls):
    with tempfile.TemporaryDirectory() as scratch:
        # torch names the archive's record folder after the file it saves to.
        weights = os.path.join(scratch, "model_weights.ckpt")
        torch.save(sd, weights)
        with tarfile.open(path, "w:", format=tarfile.GNU_FORMAT) as tar:
            add_member(tar, "./model_config.yaml", config.encode())
            tar.add(weights, arcname="./model_weights.ckpt")
            vocab_lines = "".join(f"{p}\t{-float(i):.1f}\n" for i, p in enumerate(pieces))
            add_member(tar, f"./{TOKENIZER_ID}_tokenizer.vocab", vocab_lines.encode())
            add_member(tar, f"./{TOKENIZER_ID}_vocab.txt", "".join(p + "\n" for p in pieces[1:]).encode())
            add_member(tar, f"./{TOKENIZER_ID}_tokenizer.model", sentencepiece_model(pieces, controls))


def write(args):
    s = dict(SHAPES[args.shape])
    if args.features:
        s["features"] = args.features
    if args.layers:
        s["layers"] = args.layers
    pieces = vocabulary(s["vocab"])
    if args.layout == "library":
        # The library projects both sides of the joint into the prediction
        # network's width.
        s["joint_hidden"] = s["pred_hidden"]
        write_library(args, s, pieces)
        return
    config = "\n".join(yaml_lines(model_config(s, pieces))) + "\n"
    for edit in args.edit or []:
        key, value = edit.split("=", 1)
        config, count = re.subn(rf"(?m)^(\s*){re.escape(key)}: .*$", rf"\g<1>{key}: {value}", config)
        if count == 0:
            sys.exit(f"no key {key} in the config")
    sd = state_dict(s, args.seed, re.search(r"(?m)^  use_bias: true$", config) is not None)
    if args.shape == "tiny":
        centre_joint_on_speech(sd)
    for name in args.drop or []:
        del sd[name]
    for name in args.add or []:
        sd[name] = torch.zeros(4)
    write_nemo(args.out, config, sd, pieces, set(args.control or []))


# ---- reference -------------------------------------------------------------

def read_controls(model):
    """The pieces a `ModelProto` marks as control pieces (type 3)."""
    def varint(data, at):
        value, shift = 0, 0
        while True:
            byte = data[at]
            at += 1
            value |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                return value, at

    def fields(data):
        at = 0
        while at < len(data):
            key, at = varint(data, at)
            kind = key & 7
            if kind == 0:
                value, at = varint(data, at)
            elif kind == 2:
                length, at = varint(data, at)
                value, at = data[at:at + length], at + length
            else:
                width = 4 if kind == 5 else 8
                value, at = data[at:at + width], at + width
            yield key >> 3, value

    controls = set()
    for number, message in fields(model):
        if number == 1:
            piece = dict(fields(message))
            if piece.get(3) == 3:
                controls.add(piece[1].decode())
    return controls


def config_value(config, key):
    """The config line `KEY: value`'s value (the first such line), or None."""
    found = re.search(rf"(?m)^\s*{re.escape(key)}: (.*)$", config)
    return found.group(1).strip().strip("'") if found else None


def front_end_of(config):
    """Pre-emphasis and the log guard as the toolkit's preprocessor takes
    them: null pre-emphasis is none; the guard is a number, or the float
    type's "tiny" or "eps"."""
    preemph = config_value(config, "preemph")
    guard = config_value(config, "log_zero_guard_value")
    named = {"tiny": float(np.finfo(np.float32).tiny), "eps": float(np.finfo(np.float32).eps)}
    return {"preemph": None if preemph in (None, "null") else float(preemph),
            "clamp": config_value(config, "log_zero_guard_type") == "clamp",
            "guard": named[guard] if guard in named else float(np.float32(guard))}


def durations_of(config):
    """The toolkit decodes a model trained with the TDT loss with the loss's
    durations, and any other with the decoding section's."""
    loss = re.search(r"(?ms)^loss:\n(.*?)(?=^\S)", config)
    if loss and config_value(loss.group(1), "loss_name") == "tdt":
        text = config_value(loss.group(1), "durations")
    else:
        text = config_value(re.search(r"(?ms)^decoding:\n(.*?)(?=^\S|\Z)", config).group(1), "durations")
    return [int(x) for x in text.strip("[]").split(",")]


def read_model(path):
    with tarfile.open(path, "r:") as tar:
        members = {m.name: m for m in tar.getmembers()}
        config = tar.extractfile(members["./model_config.yaml"]).read().decode()
        weights = io.BytesIO(tar.extractfile(members["./model_weights.ckpt"]).read())
        vocab_name = next(n for n in members if n.endswith("_tokenizer.vocab"))
        pieces = [line.split("\t")[0] for line in tar.extractfile(members[vocab_name]).read().decode().splitlines()]
        model_name = next(n for n in members if n.endswith("_tokenizer.model"))
        controls = read_controls(tar.extractfile(members[model_name]).read())
    sd = torch.load(weights, map_location="cpu")
    sd = {k: (v.double() if v.is_floating_point() else v) for k, v in sd.items()}
    durations = durations_of(config)
    max_symbols = int(re.search(r"(?m)^    max_symbols: (\d+)", config).group(1))
    xscaling = re.search(r"(?m)^  xscaling: (\w+)", config).group(1) == "true"
    return sd, pieces, durations, max_symbols, xscaling, front_end_of(config), controls


# The encoder layers' matrices, which the engine holds as halves on its fp32 paths.
ENCODER_MATRIX = re.compile(r"encoder\.layers\.\d+\.(feed_forward[12]\.linear[12]|self_attn\.linear_(q|k|v|out|pos)"
                            r"|conv\.pointwise_conv[12])\.weight")


def encoder_in_halves(sd):
    return {k: (v.half().double() if ENCODER_MATRIX.fullmatch(k) else v) for k, v in sd.items()}


def read_audio(path):
    if path.endswith(".wav"):
        with wave.open(path, "rb") as w:
            assert w.getframerate() == SAMPLE_RATE and w.getnchannels() == 1, "16 kHz mono only"
            frames = w.readframes(w.getnframes())
            if w.getsampwidth() == 2:
                return np.frombuffer(frames, dtype="<i2").astype(np.float64) / 32768.0
            if w.getsampwidth() == 4:
                return np.frombuffer(frames, dtype="<i4").astype(np.float64) / 2147483648.0
            sys.exit("only 16- and 32-bit PCM WAV files are read")
    return np.fromfile(path, dtype="<f4").astype(np.float64)


def features(sd, front, samples):
    """[valid frames][features] log-mel, normalised per feature over the valid frames."""
    x = torch.tensor(samples, dtype=torch.float64)
    valid = len(samples) // HOP
    if valid < 2:
        return torch.zeros((0, sd["preprocessor.featurizer.fb"].shape[1]), dtype=torch.float64)
    if front["preemph"] is not None:
        x = torch.cat([x[:1], x[1:] - front["preemph"] * x[:-1]])
    spectrum = torch.stft(x, N_FFT, hop_length=HOP, win_length=WINDOW, window=sd["preprocessor.featurizer.window"],
                          center=True, pad_mode="constant", return_complex=True)
    power = spectrum.real ** 2 + spectrum.imag ** 2
    energies = sd["preprocessor.featurizer.fb"][0] @ power
    guarded = torch.clamp(energies, min=front["guard"]) if front["clamp"] else energies + front["guard"]
    mel = torch.log(guarded)[:, :valid]
    mean = mel.mean(dim=1, keepdim=True)
    std = torch.sqrt(((mel - mean) ** 2).sum(dim=1, keepdim=True) / (valid - 1)) + NORM_EPS
    return ((mel - mean) / std).T.contiguous()


def swish(x):
    return x * torch.sigmoid(x)


def layer_norm(sd, name, x):
    return torch.nn.functional.layer_norm(x, x.shape[-1:], sd[name + ".weight"], sd[name + ".bias"], 1e-5)


def linear(sd, name, x):
    return torch.nn.functional.linear(x, sd[name + ".weight"], sd.get(name + ".bias"))


def subsample(sd, mel):
    F = torch.nn.functional
    x = mel.unsqueeze(0).unsqueeze(0)  # [1, 1, time, features]
    c = sd["encoder.pre_encode.conv.0.weight"].shape[0]
    x = F.relu(F.conv2d(x, sd["encoder.pre_encode.conv.0.weight"], sd["encoder.pre_encode.conv.0.bias"], 2, 1))
    for dw, pw in ((2, 3), (5, 6)):
        x = F.conv2d(x, sd[f"encoder.pre_encode.conv.{dw}.weight"], sd[f"encoder.pre_encode.conv.{dw}.bias"], 2, 1,
                     groups=c)
        x = F.relu(F.conv2d(x, sd[f"encoder.pre_encode.conv.{pw}.weight"], sd[f"encoder.pre_encode.conv.{pw}.bias"]))
    x = x[0].permute(1, 0, 2).reshape(x.shape[2], -1)  # [time, channels × features]
    return linear(sd, "encoder.pre_encode.out", x)


def relative_positions(length, d):
    positions = torch.arange(length - 1, -length, -1, dtype=torch.float64).unsqueeze(1)
    div = torch.exp(torch.arange(0, d, 2, dtype=torch.float64) * -(math.log(10000.0) / d))
    pe = torch.zeros(2 * length - 1, d, dtype=torch.float64)
    pe[:, 0::2] = torch.sin(positions * div)
    pe[:, 1::2] = torch.cos(positions * div)
    return pe


def shift_relative(scores):
    """[heads][t][2t−1] scores by relative position to [heads][t][t] by key."""
    h, t, p = scores.shape
    padded = torch.cat([torch.zeros(h, t, 1, dtype=scores.dtype), scores], dim=-1)
    return padded.view(h, p + 1, t)[:, 1:].reshape(h, t, p)[:, :, :t]


def self_attention(sd, p, x, pos):
    t, d = x.shape
    h = sd[p + "pos_bias_u"].shape[0]
    dk = d // h
    q = linear(sd, p + "linear_q", x).view(t, h, dk)
    k = linear(sd, p + "linear_k", x).view(t, h, dk).transpose(0, 1)
    v = linear(sd, p + "linear_v", x).view(t, h, dk).transpose(0, 1)
    r = linear(sd, p + "linear_pos", pos).view(-1, h, dk).transpose(0, 1)
    by_content = (q + sd[p + "pos_bias_u"]).transpose(0, 1) @ k.transpose(1, 2)
    by_position = shift_relative((q + sd[p + "pos_bias_v"]).transpose(0, 1) @ r.transpose(1, 2))
    weights = torch.softmax((by_content + by_position) / math.sqrt(dk), dim=-1)
    return linear(sd, p + "linear_out", (weights @ v).transpose(0, 1).reshape(t, d))


def convolution(sd, p, x):
    F = torch.nn.functional
    d = x.shape[1]
    y = F.conv1d(x.T.unsqueeze(0), sd[p + "pointwise_conv1.weight"], sd.get(p + "pointwise_conv1.bias"))
    y = F.glu(y, dim=1)
    kernel = sd[p + "depthwise_conv.weight"].shape[-1]
    y = F.conv1d(y, sd[p + "depthwise_conv.weight"], sd.get(p + "depthwise_conv.bias"), padding=(kernel - 1) // 2,
                 groups=d)
    y = F.batch_norm(y, sd[p + "batch_norm.running_mean"], sd[p + "batch_norm.running_var"],
                     sd[p + "batch_norm.weight"], sd[p + "batch_norm.bias"], False, 0.0, 1e-5)
    y = F.conv1d(swish(y), sd[p + "pointwise_conv2.weight"], sd.get(p + "pointwise_conv2.bias"))
    return y[0].T


def feed_forward(sd, p, x):
    return linear(sd, p + ".linear2", swish(linear(sd, p + ".linear1", x)))


def encode(sd, mel, xscaling):
    x = subsample(sd, mel)
    d = x.shape[1]
    if xscaling:
        x = x * math.sqrt(d)
    pos = relative_positions(x.shape[0], d)
    n = 0
    while f"encoder.layers.{n}.norm_out.weight" in sd:
        p = f"encoder.layers.{n}."
        x = x + 0.5 * feed_forward(sd, p + "feed_forward1", layer_norm(sd, p + "norm_feed_forward1", x))
        x = x + self_attention(sd, p + "self_attn.", layer_norm(sd, p + "norm_self_att", x), pos)
        x = x + convolution(sd, p + "conv.", layer_norm(sd, p + "norm_conv", x))
        x = x + 0.5 * feed_forward(sd, p + "feed_forward2", layer_norm(sd, p + "norm_feed_forward2", x))
        x = layer_norm(sd, p + "norm_out", x)
        n += 1
    return x


class Predictor:
    def __init__(self, sd):
        w = sd["decoder.prediction.dec_rnn.lstm.weight_ih_l0"]
        hidden = w.shape[0] // 4
        layers = sum(1 for k in sd if k.startswith("decoder.prediction.dec_rnn.lstm.weight_ih_l"))
        self.lstm = torch.nn.LSTM(hidden, hidden, layers).double()
        self.lstm.load_state_dict({k.removeprefix("decoder.prediction.dec_rnn.lstm."): v
                                   for k, v in sd.items() if k.startswith("decoder.prediction.dec_rnn.lstm.")})
        self.embed = sd["decoder.prediction.embed.weight"]
        self.hidden, self.layers = hidden, layers

    def start(self):
        """The state and output after the start symbol, which feeds zeros."""
        zeros = torch.zeros(self.layers, 1, self.hidden, dtype=torch.float64)
        return self.step(torch.zeros(self.hidden, dtype=torch.float64), (zeros, zeros.clone()))

    def step(self, x, state):
        with torch.no_grad():
            out, state = self.lstm(x.view(1, 1, -1), state)
        return out.view(-1), state

    def token(self, token, state):
        return self.step(self.embed[token], state)


def joint(sd, enc_projected, pred_projected):
    return linear(sd, "joint.joint_net.2", torch.relu(enc_projected + pred_projected))


def greedy(sd, encoded, durations, max_symbols):
    """Label-looping greedy TDT: from each frame, the next non-blank token and
    the frames its duration advances by; blanks advance at least one frame."""
    predictor = Predictor(sd)
    blank = sd["decoder.prediction.embed.weight"].shape[0] - 1
    enc = linear(sd, "joint.enc", encoded)
    frames = enc.shape[0]
    tokens = []
    output, state = predictor.start()
    t = 0
    while t < frames:
        pred = linear(sd, "joint.pred", output)
        while True:
            logits = joint(sd, enc[min(t, frames - 1)], pred)
            token_logits = logits[:blank + 1]
            label = int(torch.argmax(token_logits))
            duration = durations[int(torch.argmax(logits[blank + 1:]))]
            frame = t
            if label == blank and duration == 0:
                duration = 1
            t += duration
            if t >= frames or label != blank:
                break
        # A token whose duration runs past the last frame is still read: only
        # a blank at the end means nothing more was said.
        if label == blank:
            break
        probability = float(torch.softmax(token_logits, dim=0)[label])
        tokens.append({"id": label, "frame": frame, "duration": duration, "confidence": probability})
        same_frame = 0
        for earlier in reversed(tokens):
            if earlier["frame"] != frame:
                break
            same_frame += 1
        if same_frame >= max_symbols and frame == t:
            t += 1
        output, state = predictor.token(label, state)
    return tokens


def punctuation_of(pieces):
    """The marks the publisher's decoding writes straight after the text
    before: those in pieces that are neither special ([…], <…>, ##…) nor
    begin with the word boundary nor are blank."""
    special = [r"^\[.*\]$", r"^<.*>$", r"^##", "^\u2581", r"^\s*$"]
    return {c for p in pieces for c in p
            if unicodedata.category(c).startswith("P") and not any(re.match(s, p) for s in special)}


def text_of(pieces, ids, controls=()):
    """The publisher's text: the tokenizer's decoding (each boundary a space,
    none before the first text, the unknown piece as " \u2047 ", a control
    piece as nothing), then one whitespace taken out before each of the
    vocabulary's own marks."""
    text = ""
    for i in ids:
        piece = pieces[i]
        if piece in controls:
            continue
        if piece == "<unk>":
            text += " \u2047 "
            continue
        if not text and piece.startswith("\u2581"):
            piece = piece[1:]
        text += piece.replace("\u2581", " ")
    marks = punctuation_of(pieces)
    if marks:
        text = re.sub(r"(\s)(" + "|".join(re.escape(m) for m in marks) + ")", r"\2", text)
    return text.strip()


def reference(args):
    sd, pieces, durations, max_symbols, xscaling, front, controls = read_model(args.model)
    if args.encoder_in_halves:
        sd = encoder_in_halves(sd)
    samples = read_audio(args.audio)
    mel = features(sd, front, samples)
    result = {"valid_frames": int(mel.shape[0]), "mel": mel.tolist()}
    if mel.shape[0] == 0:
        result.update(encoder=[], joint_logits=[], tokens=[], text="")
        print(json.dumps(result))
        return
    encoded = encode(sd, mel, xscaling)
    predictor = Predictor(sd)
    output, _ = predictor.start()
    frame = min(args.joint_frame, encoded.shape[0] - 1)
    logits = joint(sd, linear(sd, "joint.enc", encoded[frame]), linear(sd, "joint.pred", output))
    tokens = greedy(sd, encoded, durations, max_symbols)
    result.update(encoder=encoded.tolist(), joint_frame=frame, joint_logits=logits.tolist(), tokens=tokens,
                  text=text_of(pieces, [t["id"] for t in tokens], controls))
    print(json.dumps(result))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    w = commands.add_parser("write", help="write a random model")
    w.add_argument("out")
    w.add_argument("--seed", type=int, default=1)
    w.add_argument("--shape", choices=sorted(SHAPES), default="tiny")
    w.add_argument("--features", type=int)
    w.add_argument("--layers", type=int)
    w.add_argument("--edit", action="append", help="KEY=VALUE: replace a config line's value")
    w.add_argument("--drop", action="append", help="leave this tensor out of the state dict")
    w.add_argument("--add", action="append", help="put this unused tensor into the state dict")
    w.add_argument("--control", action="append", help="make this piece a control piece of the tokenizer")
    w.add_argument("--layout", choices=["nemo", "library"], default="nemo",
                   help="a .nemo archive, or a folder in the library layout (--drop, --add and --edit then take "
                        "the library's names and dotted config.json keys)")
    w.add_argument("--nemo", help="with --layout library: also write the same weights as this .nemo archive")
    w.add_argument("--no-special", action="store_true", help="with --layout library: a tokenizer without added tokens")
    w.add_argument("--plain", action="append", help="with --layout library: add this piece as a token of plain text")
    r = commands.add_parser("reference", help="run the reference forward pass")
    r.add_argument("model")
    r.add_argument("audio")
    r.add_argument("--joint-frame", type=int, default=3)
    r.add_argument("--encoder-in-halves", action="store_true",
                   help="round the encoder layers' matrices to IEEE halves, as the engine's fp32 paths hold them")
    args = parser.parse_args()
    torch.set_num_threads(max(1, min(4, os.cpu_count() or 1)))
    write(args) if args.command == "write" else reference(args)


if __name__ == "__main__":
    main()
