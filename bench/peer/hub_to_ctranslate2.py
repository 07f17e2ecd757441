#!/usr/bin/python3
"""Writes the CTranslate2 model that faster-whisper reads from the model hub's
files of Whisper (model.safetensors, generation_config.json, tokenizer.json),
so the benchmark's peer runs on the very weights the app downloads.

    hub_to_ctranslate2.py HUB_DIR OUT_DIR

model.bin (format 6, "WhisperSpec" revision 3) is little-endian: u32 format
version, the model kind's name and u32 revision, u32 variable count, then per
variable its name, u8 rank, u32 dims, u8 dtype, u32 byte count and the bytes,
in name order; then u32 alias count and (alias, target) name pairs. A name is
a u16 length that counts a trailing NUL. Self-attention stacks q, k, v rows in
linear_0 (k gets a zero bias: the model has none); cross-attention keeps q in
linear_0 and stacks k, v in linear_1; layer norms are gamma and beta. The
weights are written as float32 (base is published so; large-v3-turbo's
float16 widens exactly). preprocessor_config.json tells faster-whisper the
log-mel's bin count, which it otherwise takes to be 80 (large-v3-turbo has 128).
"""
import json
import os
import re
import shutil
import struct
import sys

import numpy as np

FLOAT32, INT8, INT16 = 0, 1, 2
SAFETENSORS_DTYPES = {"F32": np.float32, "F16": np.float16}


def read_safetensors(path):
    with open(path, "rb") as f:
        data = f.read()
    (length,) = struct.unpack_from("<Q", data, 0)
    header = json.loads(data[8:8 + length])
    header.pop("__metadata__", None)
    start, tensors = 8 + length, {}
    for name, entry in header.items():
        begin, end = entry["data_offsets"]
        dtype = SAFETENSORS_DTYPES[entry["dtype"]]
        array = np.frombuffer(data, dtype=dtype, count=(end - begin) // np.dtype(dtype).itemsize, offset=start + begin)
        tensors[name] = array.reshape(entry["shape"]).astype(np.float32)
    return tensors


def layer_count(tensors, side):
    found = (re.fullmatch(rf"model\.{side}\.layers\.(\d+)\..*", name) for name in tensors)
    return len({int(m.group(1)) for m in found if m})


def model_variables(t, heads):
    v = {}

    def norm(src, dst):
        v[dst + "/gamma"] = t[src + ".weight"]
        v[dst + "/beta"] = t[src + ".bias"]

    def linear(src, dst):
        v[dst + "/weight"] = t[src + ".weight"]
        v[dst + "/bias"] = t[src + ".bias"]

    def stacked(srcs, dst):
        v[dst + "/weight"] = np.concatenate([t[s + ".weight"] for s in srcs])
        biases = [t[s + ".bias"] if s + ".bias" in t else np.zeros(t[s + ".weight"].shape[0], np.float32) for s in srcs]
        v[dst + "/bias"] = np.concatenate(biases)

    for side in ("encoder", "decoder"):
        for i in range(layer_count(t, side)):
            src, dst = f"model.{side}.layers.{i}.", f"{side}/layer_{i}/"
            norm(src + "self_attn_layer_norm", dst + "self_attention/layer_norm")
            stacked([src + "self_attn.q_proj", src + "self_attn.k_proj", src + "self_attn.v_proj"],
                    dst + "self_attention/linear_0")
            linear(src + "self_attn.out_proj", dst + "self_attention/linear_1")
            if side == "decoder":
                norm(src + "encoder_attn_layer_norm", dst + "attention/layer_norm")
                linear(src + "encoder_attn.q_proj", dst + "attention/linear_0")
                stacked([src + "encoder_attn.k_proj", src + "encoder_attn.v_proj"], dst + "attention/linear_1")
                linear(src + "encoder_attn.out_proj", dst + "attention/linear_2")
            norm(src + "final_layer_norm", dst + "ffn/layer_norm")
            linear(src + "fc1", dst + "ffn/linear_0")
            linear(src + "fc2", dst + "ffn/linear_1")
        norm(f"model.{side}.layer_norm", f"{side}/layer_norm")
    for conv in ("conv1", "conv2"):
        linear(f"model.encoder.{conv}", f"encoder/{conv}")
    v["encoder/position_encodings/encodings"] = t["model.encoder.embed_positions.weight"]
    v["decoder/position_encodings/encodings"] = t["model.decoder.embed_positions.weight"]
    v["decoder/embeddings/weight"] = t["model.decoder.embed_tokens.weight"]
    # CTranslate2's fixed choices for a Whisper model: GELU (3), pre-norm, no ALiBi, unscaled embeddings.
    scalars = {
        "decoder/activation": (INT8, 3), "decoder/alibi": (INT8, 0), "decoder/alignment_heads": (INT16, 1),
        "decoder/alignment_layer": (INT16, -1), "decoder/num_heads": (INT16, heads["decoder"]),
        "decoder/pre_norm": (INT8, 1), "decoder/scale_embeddings": (INT8, 0),
        "decoder/start_from_zero_embedding": (INT8, 0), "encoder/num_heads": (INT16, heads["encoder"]),
    }
    return v, scalars


def name_bytes(name):
    raw = name.encode("utf-8") + b"\0"
    return struct.pack("<H", len(raw)) + raw


def write_model_bin(path, variables, scalars):
    with open(path, "wb") as f:
        f.write(struct.pack("<I", 6) + name_bytes("WhisperSpec") + struct.pack("<I", 3))
        f.write(struct.pack("<I", len(variables) + len(scalars)))
        for name in sorted(list(variables) + list(scalars)):
            f.write(name_bytes(name))
            if name in scalars:
                dtype, value = scalars[name]
                payload = struct.pack("<b" if dtype == INT8 else "<h", value)
                f.write(struct.pack("<B", 0) + struct.pack("<BI", dtype, len(payload)) + payload)
                continue
            array = np.ascontiguousarray(variables[name], dtype=np.float32)
            f.write(struct.pack("<B", array.ndim) + b"".join(struct.pack("<I", d) for d in array.shape))
            f.write(struct.pack("<BI", FLOAT32, array.nbytes) + array.tobytes())
        f.write(struct.pack("<I", 1) + name_bytes("decoder/projection/weight") + name_bytes("decoder/embeddings/weight"))


def vocabulary(tokenizer):
    by_id = {i: token for token, i in tokenizer["model"]["vocab"].items()}
    by_id.update({t["id"]: t["content"] for t in tokenizer["added_tokens"]})
    if sorted(by_id) != list(range(len(by_id))):
        raise ValueError("the tokenizer's ids have gaps")
    return [by_id[i] for i in range(len(by_id))]


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: hub_to_ctranslate2.py HUB_DIR OUT_DIR")
    hub, out = argv[1:]
    with open(os.path.join(hub, "config.json"), encoding="utf-8") as f:
        config = json.load(f)
    with open(os.path.join(hub, "generation_config.json"), encoding="utf-8") as f:
        generation = json.load(f)
    with open(os.path.join(hub, "tokenizer.json"), encoding="utf-8") as f:
        tokens = vocabulary(json.load(f))
    heads = {"encoder": config["encoder_attention_heads"], "decoder": config["decoder_attention_heads"]}
    variables, scalars = model_variables(read_safetensors(os.path.join(hub, "model.safetensors")), heads)
    os.makedirs(out, exist_ok=True)
    write_model_bin(os.path.join(out, "model.bin.partial"), variables, scalars)
    model_config = {
        "alignment_heads": generation["alignment_heads"],
        "lang_ids": sorted(generation["lang_to_id"].values()),
        "suppress_ids": generation["suppress_tokens"],
        "suppress_ids_begin": generation["begin_suppress_tokens"],
    }
    with open(os.path.join(out, "config.json"), "w", encoding="utf-8") as f:
        json.dump(model_config, f, indent=2)
    with open(os.path.join(out, "preprocessor_config.json"), "w", encoding="utf-8") as f:
        json.dump({"feature_size": config["num_mel_bins"]}, f, indent=2)
    with open(os.path.join(out, "vocabulary.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(tokens) + "\n")
    shutil.copyfile(os.path.join(hub, "tokenizer.json"), os.path.join(out, "tokenizer.json"))
    os.replace(os.path.join(out, "model.bin.partial"), os.path.join(out, "model.bin"))


if __name__ == "__main__":
    main(sys.argv)
