"""The camfx shared library bundled with the package, and its prototypes.

Every call goes through ctypes.CDLL, which releases the GIL for the length
of the call, so effects on different frames run in parallel on threads.
"""
from __future__ import annotations

import ctypes
import os
import pathlib
import sys

_LIBRARY_NAMES = {"linux": "libcamfx.so", "darwin": "libcamfx.dylib", "win32": "camfx.dll"}


def library_path() -> str:
    """The shared library the package loads: $CAMFX_LIBRARY, else the bundled one."""
    override = os.environ.get("CAMFX_LIBRARY")
    if override:
        return override
    name = _LIBRARY_NAMES.get(sys.platform, "libcamfx.so")
    return str(pathlib.Path(__file__).with_name(name))


class FaceHit(ctypes.Structure):
    _fields_ = [("cx", ctypes.c_int32), ("cy", ctypes.c_int32), ("size", ctypes.c_int32)]


MAX_FACES = 10
MAX_PLANES = 3


class Frame(ctypes.Structure):
    """camfx_frame of camfx/stream.h: a frame as planes with row strides."""

    _fields_ = [("width", ctypes.c_int32), ("height", ctypes.c_int32), ("layout", ctypes.c_int32),
                ("plane", ctypes.c_void_p * MAX_PLANES), ("stride", ctypes.c_int32 * MAX_PLANES)]


# Result codes of camfx/stream.h.
CAMFX_OK = 0
CAMFX_BAD_ARGUMENT = -1
CAMFX_OUT_OF_MEMORY = -2

lib = ctypes.CDLL(library_path())

_P = ctypes.c_void_p
_I = ctypes.c_int32
_PI = ctypes.POINTER(ctypes.c_int32)
_PF = ctypes.POINTER(FaceHit)

# name: (result, argument types), in the order of include/camfx/camfx.h.
_PROTOTYPES = {
    "FaceTrackDLL": (_I, [_P, _PF, _PI, _I, _I, _I]),
    "zoom": (None, [_P, _I, _I, _I, _I, _I, _I, _I, _I]),
    "auto_zoom": (None, [_P, _PF, _I, _I, _I, _PI, _PI, _PI, _I, _I]),
    "FxVideoRelievo": (_I, [_P, _P, _I, _I, _I]),
    "FxVideoEngrave": (_I, [_P, _P, _I, _I, _I]),
    "FxVideoWobble": (None, [_P, _P, _P, _I, _I]),
    "FxVideoMosaic": (_I, [_P, _P, _I, _I, _I]),
    "FxVideoGray": (_I, [_P, _I, _I, _I]),
    "FxVideoNegative": (_I, [_P, _P, _I, _I, _I]),
    "FxVideoPseudo": (None, [_P, _P, _I, _I]),
    "FxVideoDiffuse": (_I, [_P, _P, _I, _I, _I]),
    "FxVideoGauss": (None, [_P, _P, _I, _I]),
    "FxVideoContour": (None, [_P, _P, _I, _I]),
    "FxVideoEdge": (_I, [_P, _P, _I, _I, _I]),
    "FxVideoFrame": (_I, [_P, _P, _P, _I, _I, _I]),
    "FxVideoAnimate": (None, [_P, _P, _I, _I, _I, _I, _I]),
    "FxVideoResize": (_I, [_P, _P, _I, _I, _I, _I, _I, _I]),
    "FxVideoAuto": (None, [_P, _P, _I, _I, _I]),
    "FxVideoZoom": (_I, [_P, _P, _I, _I, _I, _I, _I, _I]),
    "SFWaveWrap": (_I, [_P, _P, _I, _I, _I, _I, _I, _I]),
    "SFGrid": (_I, [_P, _P, _I, _I, _I]),
    "SFBlow": (_I, [_P, _P, _I, _I, _I]),
    "camfx_srand": (None, [ctypes.c_uint]),
    # camfx/stream.h
    "camfx_tracker_create": (_P, []),
    "camfx_tracker_destroy": (None, [_P]),
    "camfx_tracker_run": (_I, [_P, ctypes.POINTER(Frame), _PF, _PI]),
    "camfx_animation_create": (_P, []),
    "camfx_animation_destroy": (None, [_P]),
    "camfx_animation_run": (_I, [_P, ctypes.POINTER(Frame), ctypes.POINTER(Frame)]),
}

for _name, (_result, _arguments) in _PROTOTYPES.items():
    _function = getattr(lib, _name)
    _function.restype = _result
    _function.argtypes = _arguments
