"""Frame layouts by name, and the checks every array passes before a call.

No array is ever copied or converted here: an array that is not exactly
what the library reads is refused with a ValueError that names the shape
expected, so that an in-place effect can never write into a copy the
caller does not hold.
"""
from __future__ import annotations

from typing import Literal, Optional, Tuple

import numpy as np

EffectLayout = Literal["rgb24", "i420", "yuy2"]
TrackLayout = Literal["bgrx_bottom_up", "bgr_bottom_up", "i420", "yuy2", "uyvy"]

#: Layout names of the effects and their codes in the C interface.
EFFECT_LAYOUTS = {"rgb24": 0, "i420": 1, "yuy2": 2}
#: Layout names of face tracking and zoom and their codes in the C interface.
TRACK_LAYOUTS = {"bgrx_bottom_up": 0, "bgr_bottom_up": 1, "i420": 2, "yuy2": 3, "uyvy": 4}

# Bytes per pixel of the packed layouts (the last axis of their natural
# shape); I420 is planar and has none.
_CHANNELS = {"rgb24": 3, "bgr_bottom_up": 3, "bgrx_bottom_up": 4, "yuy2": 2, "uyvy": 2}

_INT32_MAX = 2**31 - 1


def frame_bytes(layout: str, width: int, height: int) -> int:
    """Byte size of a frame of this layout and size."""
    if layout == "i420":
        return (3 * width * height) // 2
    return _CHANNELS[layout] * width * height


def natural_shape(layout: str, width: int, height: int) -> Optional[Tuple[int, ...]]:
    """The array shape that carries the frame's size, None where none does.

    Packed layouts are (height, width, bytes per pixel); I420 is the
    (height * 3 // 2, width) stack of its planes, for an even height only.
    """
    if layout == "i420":
        return (height * 3 // 2, width) if height % 2 == 0 else None
    return (height, width, _CHANNELS[layout])


def _shape_pattern(layout: str) -> str:
    if layout == "i420":
        return "(height * 3 // 2, width)"
    return f"(height, width, {_CHANNELS[layout]})"


def _size_of_shape(layout: str, shape: Tuple[int, ...]) -> Optional[Tuple[int, int]]:
    if layout == "i420":
        if len(shape) == 2 and shape[0] % 3 == 0:
            return shape[1], shape[0] * 2 // 3
        return None
    if len(shape) == 3 and shape[2] == _CHANNELS[layout]:
        return shape[1], shape[0]
    return None


def _describe(array: np.ndarray) -> str:
    text = f"{array.dtype} array of shape {array.shape}"
    if not array.flags.c_contiguous:
        text += ", not C-contiguous"
    return text


def layout_code(layout: str, table: dict, what: str) -> int:
    try:
        return table[layout]
    except (KeyError, TypeError):
        names = ", ".join(repr(n) for n in table)
        raise ValueError(f"unknown {what} layout {layout!r}; expected one of {names}") from None


def check_size(name: str, value: int, low: int = 1, high: int = _INT32_MAX) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise ValueError(f"{name} must be an integer, got {value!r}")
    value = int(value)
    if not low <= value <= high:
        raise ValueError(f"{name} must lie in {low}..{high}, got {value}")
    return value


def _refuse(name: str, array: np.ndarray, layout: str, width: int, height: int):
    expected = frame_bytes(layout, width, height)
    shape = natural_shape(layout, width, height)
    shapes = f"{shape} or ({expected},)" if shape is not None else f"({expected},)"
    raise ValueError(f"{name}: expected a C-contiguous uint8 array of shape {shapes} "
                     f"for layout {layout!r} at {width}x{height}, got {_describe(array)}")


def frame_size(name: str, array, layout: str, width: Optional[int], height: Optional[int],
               *, writable: bool) -> Tuple[int, int]:
    """Checks a frame array and returns its (width, height).

    The array must be a C-contiguous uint8 numpy array holding exactly the
    layout's bytes for its size; the size comes from the array's shape when
    it has one and from width and height otherwise (flat arrays).
    """
    if not isinstance(array, np.ndarray):
        raise ValueError(f"{name}: expected a numpy array, got {type(array).__name__}")
    if array.ndim != 1:
        from_shape = _size_of_shape(layout, array.shape)
        if from_shape is None and width is not None and height is not None:
            _refuse(name, array, layout, check_size("width", width), check_size("height", height))
        if from_shape is None:
            raise ValueError(f"{name}: expected a C-contiguous uint8 array of shape "
                             f"{_shape_pattern(layout)} or a flat one with width= and height= "
                             f"for layout {layout!r}, got {_describe(array)}")
        for axis, given, found in (("width", width, from_shape[0]), ("height", height, from_shape[1])):
            if given is not None and given != found:
                raise ValueError(f"{name}: {axis}={given} does not match the array's shape "
                                 f"{array.shape} ({axis} {found}) for layout {layout!r}")
        width, height = from_shape
    elif width is None or height is None:
        raise ValueError(f"{name}: a flat {layout!r} frame needs width= and height= "
                         f"(or pass an array of shape {_shape_pattern(layout)})")
    width = check_size("width", width)
    height = check_size("height", height)
    expected = frame_bytes(layout, width, height)
    if array.dtype != np.uint8 or not array.flags.c_contiguous or array.size != expected:
        _refuse(name, array, layout, width, height)
    if writable and not array.flags.writeable:
        raise ValueError(f"{name}: the array is read-only, and this call writes into it")
    return width, height


def same_size(name: str, array, layout: str, width: int, height: int, *, writable: bool) -> None:
    """Checks a second frame of a call against the first one's size."""
    flat = isinstance(array, np.ndarray) and array.ndim == 1
    frame_size(name, array, layout, width if flat else None, height if flat else None,
               writable=writable)
    if array.ndim != 1 and _size_of_shape(layout, array.shape) != (width, height):
        raise ValueError(f"{name}: expected a frame of {width}x{height} like the first one, "
                         f"got shape {array.shape}")


def address(array: Optional[np.ndarray]) -> Optional[int]:
    return None if array is None else array.ctypes.data
