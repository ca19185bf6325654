"""Shared fixtures: an independent handle on the C library, random frames,
and the demo photo.

The reference is a copy of the library file the package loaded, opened with
plain ctypes under another path, so it has globals of its own (random
generator, face detector, animation) and is called positionally with the
layout codes of include/camfx/camfx.h, without any of the package's code.
"""
import ctypes
import pathlib
import shutil
import zlib

import numpy as np
import pytest
from PIL import Image

import camfx
import camfx._lib

REPO = pathlib.Path(__file__).resolve().parents[2]
PHOTO = REPO / "assets" / "grace_hopper.jpg"

EFFECT_CODES = {"rgb24": 0, "i420": 1, "yuy2": 2}
TRACK_CODES = {"bgrx_bottom_up": 0, "bgr_bottom_up": 1, "i420": 2, "yuy2": 3, "uyvy": 4}


def pytest_report_header(config):
    return f"camfx from {pathlib.Path(camfx.__file__).parent}, library {camfx._lib.library_path()}"


class Reference:
    """The exports called the way a C host calls them, on flat byte copies."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))

    @staticmethod
    def buffer(array):
        """A flat, writable copy of the array's bytes."""
        return np.frombuffer(bytearray(np.asarray(array).tobytes()), np.uint8)

    def __getattr__(self, name):
        function = getattr(self.lib, name)

        def call(*args):
            converted = [ctypes.c_void_p(a.ctypes.data) if isinstance(a, np.ndarray)
                         else (None if a is None else ctypes.c_int32(a)) for a in args]
            return function(*converted)

        return call

    def seed(self, value):
        self.lib.camfx_srand(ctypes.c_uint(value))


@pytest.fixture(scope="session")
def ref(tmp_path_factory):
    copy = tmp_path_factory.mktemp("reference") / "libcamfx-reference.so"
    shutil.copyfile(camfx._lib.library_path(), copy)
    return Reference(copy)


@pytest.fixture
def rng(request):
    # One generator per test, seeded from its name: failures replay.
    return np.random.default_rng(zlib.crc32(request.node.name.encode()))


def effect_bytes(layout, w, h):
    return {"rgb24": 3 * w * h, "i420": (3 * w * h) // 2, "yuy2": 2 * w * h}[layout]


def effect_frame(rng, layout, w, h):
    """A random frame in its natural shape where it has one, flat otherwise."""
    data = rng.integers(0, 256, effect_bytes(layout, w, h), dtype=np.uint8)
    if layout == "rgb24":
        return data.reshape(h, w, 3)
    if layout == "yuy2":
        return data.reshape(h, w, 2)
    return data.reshape(h * 3 // 2, w) if h % 2 == 0 else data


@pytest.fixture(scope="session")
def photo_luma():
    return np.asarray(Image.open(PHOTO).convert("L"))


def track_frame(rng, layout, luma):
    """A frame of the layout whose tracking luma is the given image, the
    other bytes random."""
    h, w = luma.shape
    if layout == "i420":
        return np.concatenate([luma.ravel(), rng.integers(0, 256, (3 * w * h) // 2 - w * h,
                                                           dtype=np.uint8)])
    channels = {"bgrx_bottom_up": 4, "bgr_bottom_up": 3, "yuy2": 2, "uyvy": 2}[layout]
    frame = rng.integers(0, 256, (h, w, channels), dtype=np.uint8)
    if layout in ("bgrx_bottom_up", "bgr_bottom_up"):
        frame[..., 1] = luma[::-1]
    else:
        frame[..., 0 if layout == "yuy2" else 1] = luma
    return frame
