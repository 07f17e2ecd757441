#!/usr/bin/env python3
"""Writes small .nemo archives for the checkpoint reader's tests into a folder.

good.nemo is a torch-saved state dict in the published layout (shared
storages, offsets, a strided view, an int64 counter and the state dict's
metadata); good.json lists its tensors' shapes and values in row-major
order. Every other <case>.nemo is damaged or hostile in one way.
"""
import collections
import io
import json
import os
import pickle
import sys
import tarfile
import tempfile
import zipfile

import torch

HEX = "0123456789abcdef0123456789abcdef"
CONFIG = b"preprocessor:\n  features: 4\n"
VOCAB = b"<unk>\t0\n\xe2\x96\x81a\t-1.5\n"


def good_state_dict():
    torch.manual_seed(7)
    norm = torch.nn.BatchNorm1d(3)
    norm.running_mean.copy_(torch.randn(3))
    state = norm.state_dict()  # carries _metadata and an int64 num_batches_tracked
    base = torch.randn(24)
    state["shared.window"] = base[2:8].view(2, 3)
    state["shared.strided"] = base.view(4, 6)[1:, ::2]
    state["transposed"] = torch.randn(3, 5).t()
    state["scalar"] = torch.tensor(2.5)
    return state


def saved(state):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "model_weights.ckpt")
        torch.save(state, path)
        with open(path, "rb") as f:
            return f.read()


def nemo(ckpt, extra=(), skip=()):
    members = [
        ("./model_config.yaml", CONFIG),
        ("./model_weights.ckpt", ckpt),
        ("./" + HEX + "_tokenizer.vocab", VOCAB),
        ("./" + HEX + "_tokenizer.model", b"\x0a\x03sp"),
        ("./" + HEX + "_vocab.txt", b"a\n"),
    ]
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:") as tar:
        folder = tarfile.TarInfo("./")
        folder.type = tarfile.DIRTYPE
        tar.addfile(folder)
        for name, data in [m for m in members if m[0] not in skip] + list(extra):
            if isinstance(data, tarfile.TarInfo):
                tar.addfile(data)
                continue
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


def member_data(archive, name):
    with tarfile.open(fileobj=io.BytesIO(archive)) as tar:
        return tar.getmember(name).offset_data


def members_end(archive):
    with tarfile.open(fileobj=io.BytesIO(archive)) as tar:
        last = tar.getmembers()[-1]
    return last.offset_data + (last.size + 511) // 512 * 512


def weights_zip(pickled, storages, byteorder=b"little", compress=zipfile.ZIP_STORED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression=compress) as z:
        z.writestr("model_weights/data.pkl", pickled)
        z.writestr("model_weights/byteorder", byteorder)
        for key, data in storages.items():
            z.writestr("model_weights/data/" + key, data)
    return out.getvalue()


class Storage:
    def __init__(self, kind, key, numel):
        self.kind, self.key, self.numel = kind, key, numel


class View:
    def __init__(self, storage, offset, size, stride):
        self.args = (storage, offset, size, stride, False, collections.OrderedDict())

    def __reduce__(self):
        return (torch._utils._rebuild_tensor_v2, self.args)


class StatePickler(pickle.Pickler):
    def persistent_id(self, obj):
        if isinstance(obj, Storage):
            return ("storage", obj.kind, obj.key, "cpu", obj.numel)
        return None


def crafted(tensors):
    out = io.BytesIO()
    StatePickler(out, protocol=2).dump(collections.OrderedDict(tensors))
    return out.getvalue()


def crafted_nemo(tensors, storages, **zip_options):
    return nemo(weights_zip(crafted(tensors), storages, **zip_options))


def main(folder):
    os.makedirs(folder, exist_ok=True)
    state = good_state_dict()
    good = saved(state)
    cases = {"good": nemo(good)}
    expected = {
        name: {"dtype": "i64" if t.dtype == torch.int64 else "f32", "shape": list(t.shape),
               "values": t.reshape(-1).tolist()}
        for name, t in state.items()
    }
    with open(os.path.join(folder, "good.json"), "w") as f:
        json.dump(expected, f)

    six_floats = {"0": bytes(24)}
    floats = Storage(torch.FloatStorage, "0", 6)
    cases["truncated_archive"] = cases["good"][: member_data(cases["good"], "./model_weights.ckpt") + 100]
    cases["no_end_marker"] = cases["good"][:members_end(cases["good"])]
    cases["truncated_zip"] = nemo(good[:-40])
    cases["compressed_entry"] = crafted_nemo({"w": View(floats, 0, (6,), (1,))}, six_floats,
                                             compress=zipfile.ZIP_DEFLATED)
    cases["outside_storage"] = crafted_nemo({"w": View(floats, 4, (3,), (1,))}, six_floats)
    cases["stride_outside_storage"] = crafted_nemo({"w": View(floats, 0, (2, 2), (5, 1))}, six_floats)
    cases["storage_shorter_than_numel"] = crafted_nemo({"w": View(floats, 0, (6,), (1,))}, {"0": bytes(20)})
    cases["missing_storage"] = crafted_nemo({"w": View(Storage(torch.FloatStorage, "7", 6), 0, (6,), (1,))},
                                            six_floats)
    cases["half_storage"] = crafted_nemo({"w": View(Storage(torch.HalfStorage, "0", 6), 0, (6,), (1,))},
                                         six_floats)
    cases["big_endian"] = crafted_nemo({"w": View(floats, 0, (6,), (1,))}, six_floats, byteorder=b"big")
    hostile = {
        "global_os_system": b"\x80\x02cos\nsystem\nq\x00X\x02\x00\x00\x00idq\x01\x85q\x02Rq\x03.",
        "global_builtins_eval": b"\x80\x02cbuiltins\neval\nX\x04\x00\x00\x001+1q\x85R.",
        "global_torch_module": b"\x80\x02ctorch.nn.modules.module\nModule\n)R.",
        "reduce_unknown_callable": b"\x80\x02ctorch\nFloatStorage\n)R.",
        "unknown_opcode": b"\x80\x02(ios\nsystem\n.",
        "protocol_4": b"\x80\x04\x95\x05\x00\x00\x00\x00\x00\x00\x00}\x94.",
        "not_a_dict": b"\x80\x02]q\x00.",
    }
    for name, pickled in hostile.items():
        cases[name] = nemo(weights_zip(pickled, {}))
    cases["member_climbs_out"] = nemo(good, extra=[("./../evil.yaml", CONFIG)])
    cases["absolute_member"] = nemo(good, extra=[("/etc/evil.yaml", CONFIG)])
    link = tarfile.TarInfo("./link")
    link.type = tarfile.SYMTYPE
    link.linkname = "/etc/passwd"
    cases["symlink_member"] = nemo(good, extra=[("link", link)])
    device = tarfile.TarInfo("./null")
    device.type = tarfile.CHRTYPE
    cases["device_member"] = nemo(good, extra=[("null", device)])
    cases["duplicate_member"] = nemo(good, extra=[("model_config.yaml", CONFIG)])
    cases["no_weights"] = nemo(good, skip=("./model_weights.ckpt",))
    cases["no_vocabulary"] = nemo(good, skip=("./" + HEX + "_tokenizer.vocab",))
    cases["no_tokenizer_model"] = nemo(good, skip=("./" + HEX + "_tokenizer.model",))
    cases["empty_tokenizer_model"] = nemo(good, skip=("./" + HEX + "_tokenizer.model",),
                                          extra=[("./" + HEX + "_tokenizer.model", b"")])
    damaged_header = bytearray(cases["good"])
    damaged_header[600] ^= 0xFF  # inside the first file's header
    cases["bad_checksum"] = bytes(damaged_header)
    for name, data in cases.items():
        with open(os.path.join(folder, name + ".nemo"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
