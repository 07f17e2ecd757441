#!/usr/bin/python3
"""Turns a CTranslate2 Whisper checkpoint (model.bin, as PyPI's wheels ship the
published weights) into the model hub's layout that the app reads:
model.safetensors with the hub's tensor names, config.json and
generation_config.json with the published values of the model, and the
tokenizer.json copied unchanged.

    convert_whisper_checkpoint.py MODEL_BIN CT2_CONFIG_JSON TOKENIZER_JSON OUT_DIR

model.bin is little-endian: u32 format version, the model kind's name and u32
revision, u32 variable count, then per variable its name, u8 rank, u32 dims,
u8 dtype, u32 byte count and the bytes; then u32 alias count and
(alias, target) name pairs. A name is a u16 length that counts a trailing NUL.
Self-attention stacks q, k, v rows in linear_0 (k's bias slice is zero: the
model has no k bias); cross-attention keeps q in linear_0 and stacks k, v in
linear_1; layer norms are gamma and beta.
"""
import json
import os
import re
import shutil
import struct
import sys

import numpy as np

DTYPES = {0: np.float32, 4: np.float16, 2: np.int16, 1: np.int8, 3: np.int32}


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        value = struct.unpack_from(fmt, self.data, self.at)
        self.at += struct.calcsize(fmt)
        return value[0]

    def name(self):
        length = self.take("<H")
        raw = self.data[self.at:self.at + length]
        self.at += length
        if not raw.endswith(b"\0"):
            raise ValueError("a name in model.bin has no closing NUL")
        return raw[:-1].decode("utf-8")


def read_variables(path):
    with open(path, "rb") as f:
        data = f.read()
    r = Reader(data)
    version = r.take("<I")
    if version < 5:
        raise ValueError(f"model.bin format {version} is older than this converter reads")
    kind = r.name()
    if kind != "WhisperSpec":
        raise ValueError(f"model.bin holds a {kind}, not a Whisper model")
    r.take("<I")  # the model kind's revision
    variables = {}
    for _ in range(r.take("<I")):
        name = r.name()
        rank = r.take("<B")
        dims = [r.take("<I") for _ in range(rank)]
        dtype = r.take("<B")
        size = r.take("<I")
        if dtype not in DTYPES:
            raise ValueError(f"{name} has dtype {dtype}, which this converter does not read")
        array = np.frombuffer(data, dtype=DTYPES[dtype], count=size // np.dtype(DTYPES[dtype]).itemsize, offset=r.at)
        r.at += size
        variables[name] = array.reshape(dims) if dims else array
    for _ in range(r.take("<I")):
        alias, target = r.name(), r.name()
        variables[alias] = variables[target]
    if r.at != len(data):
        raise ValueError("model.bin has bytes after its last alias")
    return variables


def layer_indices(v, side):
    found = (re.fullmatch(side + r"/layer_(\d+)/.*", k) for k in v)
    return sorted({int(m.group(1)) for m in found if m})


def hub_tensors(v):
    out = {}

    def put(name, array):
        out[name] = np.ascontiguousarray(array.astype(np.float16))

    def norm(src, dst):
        put(dst + ".weight", v[src + "/gamma"])
        put(dst + ".bias", v[src + "/beta"])

    def linear(src, dst, with_bias=True):
        put(dst + ".weight", v[src + "/weight"])
        if with_bias:
            put(dst + ".bias", v[src + "/bias"])

    def split_rows(src, dsts):
        weight, bias = v[src + "/weight"], v[src + "/bias"]
        rows = weight.shape[0] // len(dsts)
        for i, dst in enumerate(dsts):
            put(dst + ".weight", weight[i * rows:(i + 1) * rows])
            if not dst.endswith("k_proj"):
                put(dst + ".bias", bias[i * rows:(i + 1) * rows])
            elif np.any(bias[i * rows:(i + 1) * rows] != 0):
                raise ValueError(f"{src} has a key bias, which the hub's layout cannot hold")

    def self_attention(src, dst):
        norm(src + "/layer_norm", dst + "_layer_norm")
        split_rows(src + "/linear_0", [dst + ".q_proj", dst + ".k_proj", dst + ".v_proj"])
        linear(src + "/linear_1", dst + ".out_proj")

    def ffn(src, dst):
        norm(src + "/layer_norm", dst + "final_layer_norm")
        linear(src + "/linear_0", dst + "fc1")
        linear(src + "/linear_1", dst + "fc2")

    for side in ("encoder", "decoder"):
        for i in layer_indices(v, side):
            src, dst = f"{side}/layer_{i}", f"model.{side}.layers.{i}."
            self_attention(src + "/self_attention", dst + "self_attn")
            if side == "decoder":
                norm(src + "/attention/layer_norm", dst + "encoder_attn_layer_norm")
                linear(src + "/attention/linear_0", dst + "encoder_attn.q_proj")
                split_rows(src + "/attention/linear_1", [dst + "encoder_attn.k_proj", dst + "encoder_attn.v_proj"])
                linear(src + "/attention/linear_2", dst + "encoder_attn.out_proj")
            ffn(src + "/ffn", dst)
        norm(f"{side}/layer_norm", f"model.{side}.layer_norm")
    for conv in ("conv1", "conv2"):
        linear(f"encoder/{conv}", f"model.encoder.{conv}")
    put("model.encoder.embed_positions.weight", v["encoder/position_encodings/encodings"])
    put("model.decoder.embed_positions.weight", v["decoder/position_encodings/encodings"])
    put("model.decoder.embed_tokens.weight", v["decoder/embeddings/weight"])
    return out


def write_safetensors(path, tensors):
    header, offset = {"__metadata__": {"format": "pt"}}, 0
    for name in sorted(tensors):
        size = tensors[name].nbytes
        header[name] = {"dtype": "F16", "shape": list(tensors[name].shape), "data_offsets": [offset, offset + size]}
        offset += size
    encoded = json.dumps(header, separators=(",", ":")).encode()
    encoded += b" " * (-len(encoded) % 8)
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(encoded)))
        f.write(encoded)
        for name in sorted(tensors):
            f.write(tensors[name].tobytes())


def language_ids(tokenizer_path, ct2_config):
    with open(tokenizer_path, encoding="utf-8") as f:
        added = {t["id"]: t["content"] for t in json.load(f)["added_tokens"]}
    return {added[i]: i for i in ct2_config["lang_ids"]}


def hub_configs(v, ct2_config, languages):
    d_model = int(v["encoder/conv1/weight"].shape[0])
    layers = lambda side: len(layer_indices(v, side))
    vocabulary = int(v["decoder/embeddings/weight"].shape[0])
    heads = int(v["encoder/num_heads"])
    if vocabulary != 51865:
        raise ValueError("only the multilingual vocabulary's published token ids are known to this converter")
    suppress = ct2_config["suppress_ids"]
    config = {
        "_name_or_path": "openai/whisper-base", "activation_dropout": 0.0, "activation_function": "gelu",
        "architectures": ["WhisperForConditionalGeneration"], "attention_dropout": 0.0,
        "begin_suppress_tokens": ct2_config["suppress_ids_begin"], "bos_token_id": 50257, "d_model": d_model,
        "decoder_attention_heads": int(v["decoder/num_heads"]), "decoder_ffn_dim": int(v["decoder/layer_0/ffn/linear_0/weight"].shape[0]),
        "decoder_layerdrop": 0.0, "decoder_layers": layers("decoder"), "decoder_start_token_id": 50258, "dropout": 0.0,
        "encoder_attention_heads": heads, "encoder_ffn_dim": int(v["encoder/layer_0/ffn/linear_0/weight"].shape[0]),
        "encoder_layerdrop": 0.0, "encoder_layers": layers("encoder"), "eos_token_id": 50257,
        "forced_decoder_ids": [[1, None], [2, 50359]], "init_std": 0.02, "is_encoder_decoder": True, "max_length": 448,
        "max_source_positions": int(v["encoder/position_encodings/encodings"].shape[0]),
        "max_target_positions": int(v["decoder/position_encodings/encodings"].shape[0]), "model_type": "whisper",
        "num_hidden_layers": layers("encoder"), "num_mel_bins": int(v["encoder/conv1/weight"].shape[1]),
        "pad_token_id": 50257, "scale_embedding": False, "suppress_tokens": suppress, "torch_dtype": "float32",
        "use_cache": True, "vocab_size": vocabulary,
    }
    generation = {
        "alignment_heads": ct2_config["alignment_heads"], "begin_suppress_tokens": ct2_config["suppress_ids_begin"],
        "bos_token_id": 50257, "decoder_start_token_id": 50258, "eos_token_id": 50257,
        "forced_decoder_ids": [[1, None], [2, 50359]], "is_multilingual": True, "lang_to_id": languages,
        "max_initial_timestamp_index": 50, "max_length": 448, "no_timestamps_token_id": 50363, "pad_token_id": 50257,
        "prev_sot_token_id": 50361, "return_timestamps": False, "suppress_tokens": suppress,
        "task_to_id": {"transcribe": 50359, "translate": 50358},
    }
    return config, generation


def main(argv):
    if len(argv) != 5:
        sys.exit("usage: convert_whisper_checkpoint.py MODEL_BIN CT2_CONFIG_JSON TOKENIZER_JSON OUT_DIR")
    model_bin, ct2_config_path, tokenizer, out = argv[1:]
    with open(ct2_config_path, encoding="utf-8") as f:
        ct2_config = json.load(f)
    variables = read_variables(model_bin)
    config, generation = hub_configs(variables, ct2_config, language_ids(tokenizer, ct2_config))
    os.makedirs(out, exist_ok=True)
    write_safetensors(os.path.join(out, "model.safetensors.partial"), hub_tensors(variables))
    for name, value in (("config.json", config), ("generation_config.json", generation)):
        with open(os.path.join(out, name), "w", encoding="utf-8") as f:
            json.dump(value, f, indent=2)
    shutil.copyfile(tokenizer, os.path.join(out, "tokenizer.json"))
    os.replace(os.path.join(out, "model.safetensors.partial"), os.path.join(out, "model.safetensors"))


if __name__ == "__main__":
    main(sys.argv)
