"""The nineteen video effects over numpy frames.

Layouts are named: ``"rgb24"`` (3 bytes per pixel in the order B, G, R,
shape ``(height, width, 3)``), ``"i420"`` (planar 4:2:0, shape
``(height * 3 // 2, width)`` or flat) and ``"yuy2"`` (packed 4:2:2, pairs
Y0 U Y1 V, shape ``(height, width, 2)``). A flat array needs ``width=`` and
``height=``; otherwise they come from the shape (and must agree with it
when given).

Every frame must be a C-contiguous ``uint8`` array of exactly the layout's
size; anything else raises ``ValueError`` naming the shape expected, and
nothing is ever copied behind the caller's back. Effects marked *in place*
change the array passed and refuse read-only arrays. The others read
``src`` and write ``out``: a new array that starts as a copy of ``src``
when ``out`` is not given (so the samples an effect leaves unwritten, such
as the border of a 3x3 filter, keep the input picture), or the caller's
array, which must have the frame's size and be writable. Where the effect
allows it ``out`` may be ``src`` itself; an effect that reads neighbours
refuses an ``out`` that overlaps ``src``.

The GIL is released while the library works, and every effect except
``auto`` keeps no state, so frames may be processed on several threads at
once. ``diffuse``, ``wave``, ``grid`` and ``blow`` draw from the library's
one random number generator (see ``camfx.seed``): their results repeat for
a seed when they run on one thread, not when threads share the sequence.
"""
from __future__ import annotations

import ctypes
import threading
from typing import Optional

import numpy as np
from numpy.typing import NDArray

from camfx._frames import (EFFECT_LAYOUTS, EffectLayout, address, check_size, frame_size,
                           layout_code, same_size)
from camfx._lib import Frame as _CFrame
from camfx._lib import lib

__all__ = ["gray", "negative", "pseudo", "relievo", "engrave", "wobble", "mosaic", "diffuse",
           "gauss", "contour", "edge", "frame", "animate", "resize", "auto", "zoom", "wave",
           "grid", "blow"]

Frame = NDArray[np.uint8]

# FxVideoAuto keeps its animation in library globals, which must never be
# entered twice at the same time.
_auto_lock = threading.Lock()

_INT32_MIN = -(2**31)


def _code(layout: str, only_rgb24: bool = False) -> int:
    if only_rgb24 and layout != "rgb24":
        raise ValueError(f"this effect handles layout 'rgb24' only, got {layout!r}")
    return layout_code(layout, EFFECT_LAYOUTS, "effect")


def _in_place(frame_array, layout: str, width, height):
    code = _code(layout)
    w, h = frame_size("frame", frame_array, layout, width, height, writable=True)
    return code, w, h


def _source(src, layout: str, width, height, only_rgb24: bool = False):
    code = _code(layout, only_rgb24)
    w, h = frame_size("src", src, layout, width, height, writable=False)
    return code, w, h


def _output(src: Frame, out: Optional[Frame], layout: str, w: int, h: int,
            *, may_be_src: bool, others: tuple = (), src_name: str = "src") -> Frame:
    """The array the effect writes: out checked, or a new copy of src."""
    if out is None:
        return src.copy()
    same_size("out", out, layout, w, h, writable=True)
    for index, (name, other) in enumerate(((src_name, src),) + others):
        same_buffer = (out.ctypes.data == other.ctypes.data and out.nbytes == other.nbytes)
        if same_buffer and may_be_src and index == 0:
            continue
        if np.may_share_memory(out, other):
            if index == 0 and same_buffer:
                raise ValueError(f"out: this effect cannot write into {name} itself; "
                                 "pass another array")
            raise ValueError(f"out: the array overlaps {name}; pass a separate array")
    return out


def gray(frame: Frame, *, layout: EffectLayout, width: Optional[int] = None,
         height: Optional[int] = None) -> None:
    """Grey, in place (FxVideoGray).

    rgb24: every pixel becomes its luma 0.299 R + 0.587 G + 0.114 B
    (truncated) in all three bytes. i420, yuy2: the luma is kept and every
    chroma byte becomes 128.
    """
    code, w, h = _in_place(frame, layout, width, height)
    lib.FxVideoGray(address(frame), w, h, code)


def negative(src: Frame, out: Optional[Frame] = None, *, layout: EffectLayout,
             width: Optional[int] = None, height: Optional[int] = None) -> Frame:
    """Negative (FxVideoNegative): every byte becomes 255 minus the byte.

    Chroma bytes are inverted too. ``out`` may be ``src`` (in place).
    Returns ``out``.
    """
    code, w, h = _source(src, layout, width, height)
    dst = _output(src, out, layout, w, h, may_be_src=True)
    lib.FxVideoNegative(address(src), address(dst), w, h, code)
    return dst


def pseudo(src: Frame, out: Optional[Frame] = None, *, layout: EffectLayout = "rgb24",
           width: Optional[int] = None, height: Optional[int] = None) -> Frame:
    """False colour (FxVideoPseudo), rgb24 only.

    The luma of each pixel picks a colour on the ramp blue, cyan, green,
    yellow, red. ``out`` may be ``src`` (in place). Returns ``out``.
    """
    _, w, h = _source(src, layout, width, height, only_rgb24=True)
    dst = _output(src, out, layout, w, h, may_be_src=True)
    lib.FxVideoPseudo(address(src), address(dst), w, h)
    return dst


def _luma_scratch(layout: str, w: int, h: int) -> Optional[np.ndarray]:
    # The relief effects compute an RGB24 frame's luma plane into a scratch
    # buffer first; the YUV layouts have theirs already.
    return np.empty(w * h, np.uint8) if layout == "rgb24" else None


def relievo(frame: Frame, *, layout: EffectLayout, width: Optional[int] = None,
            height: Optional[int] = None) -> None:
    """Relief, in place (FxVideoRelievo).

    Each pixel becomes grey ``luma - luma(one row down, one column left) +
    128``, limited to 0..255; column 0 and the last row keep their picture.
    i420 and yuy2 chroma becomes 128.
    """
    code, w, h = _in_place(frame, layout, width, height)
    scratch = _luma_scratch(layout, w, h)
    lib.FxVideoRelievo(address(frame), address(scratch), w, h, code)


def engrave(frame: Frame, *, layout: EffectLayout, width: Optional[int] = None,
            height: Optional[int] = None) -> None:
    """Engraving, in place (FxVideoEngrave).

    The mirror image of ``relievo``: the neighbour is one row up and one
    column right; the first row and the last column keep their picture.
    i420 and yuy2 chroma becomes 128.
    """
    code, w, h = _in_place(frame, layout, width, height)
    scratch = _luma_scratch(layout, w, h)
    lib.FxVideoEngrave(address(frame), address(scratch), w, h, code)


def wobble(src: Frame, out: Optional[Frame] = None, *, layout: EffectLayout = "rgb24",
           width: Optional[int] = None, height: Optional[int] = None) -> Frame:
    """Dark relief (FxVideoWobble), rgb24 only.

    Each pixel from row 2 and column 2 on becomes grey ``max(0, luma -
    luma(two rows up, two columns left)) // 2`` (0..127). ``out`` may be
    ``src`` (in place). Returns ``out``.
    """
    _, w, h = _source(src, layout, width, height, only_rgb24=True)
    dst = _output(src, out, layout, w, h, may_be_src=True)
    scratch = np.empty(w * h, np.uint8)
    lib.FxVideoWobble(address(src), address(dst), address(scratch), w, h)
    return dst


def mosaic(src: Frame, out: Optional[Frame] = None, *, layout: EffectLayout,
           width: Optional[int] = None, height: Optional[int] = None) -> Frame:
    """Mosaic (FxVideoMosaic): every whole 8x8 block becomes its mean colour.

    The strips right of and below the last whole block are not written.
    ``out`` may be ``src`` (in place). Returns ``out``.
    """
    code, w, h = _source(src, layout, width, height)
    dst = _output(src, out, layout, w, h, may_be_src=True)
    lib.FxVideoMosaic(address(src), address(dst), w, h, code)
    return dst


def diffuse(src: Frame, out: Optional[Frame] = None, *, layout: EffectLayout,
            width: Optional[int] = None, height: Optional[int] = None) -> Frame:
    """Diffusion (FxVideoDiffuse): each sample is copied from a random
    distance (0..15 pixels) down and to the right.

    Draws one random number per sample (see ``camfx.seed``). ``out`` may be
    ``src`` (in place). Returns ``out``.
    """
    code, w, h = _source(src, layout, width, height)
    dst = _output(src, out, layout, w, h, may_be_src=True)
    lib.FxVideoDiffuse(address(src), address(dst), w, h, code)
    return dst


def gauss(src: Frame, out: Optional[Frame] = None, *, layout: EffectLayout = "rgb24",
          width: Optional[int] = None, height: Optional[int] = None) -> Frame:
    """Gaussian blur (FxVideoGauss), rgb24 only: the 3x3 kernel 1 2 1 / 2 4 2
    / 1 2 1 over 16.

    The border pixels are not written. ``out`` must not overlap ``src``.
    Returns ``out``.
    """
    _, w, h = _source(src, layout, width, height, only_rgb24=True)
    dst = _output(src, out, layout, w, h, may_be_src=False)
    lib.FxVideoGauss(address(src), address(dst), w, h)
    return dst


def contour(src: Frame, out: Optional[Frame] = None, *, layout: EffectLayout = "rgb24",
            width: Optional[int] = None, height: Optional[int] = None) -> Frame:
    """Pencil contour (FxVideoContour), rgb24 only: white where no neighbour
    outshines a pixel, darker where one does.

    ``out`` must not overlap ``src``. Returns ``out``.
    """
    _, w, h = _source(src, layout, width, height, only_rgb24=True)
    dst = _output(src, out, layout, w, h, may_be_src=False)
    lib.FxVideoContour(address(src), address(dst), w, h)
    return dst


def edge(src: Frame, out: Optional[Frame] = None, *, layout: EffectLayout,
         width: Optional[int] = None, height: Optional[int] = None) -> Frame:
    """Edges (FxVideoEdge): 255 minus the range of each 3x3 neighbourhood,
    dark edges on white.

    The border is not written; i420 and yuy2 chroma becomes 128. ``out``
    must not overlap ``src``. Returns ``out``.
    """
    code, w, h = _source(src, layout, width, height)
    dst = _output(src, out, layout, w, h, may_be_src=False)
    lib.FxVideoEdge(address(src), address(dst), w, h, code)
    return dst


def frame(live: Frame, picture: Frame, out: Optional[Frame] = None, *, layout: EffectLayout,
          width: Optional[int] = None, height: Optional[int] = None) -> Frame:
    """Picture frame (FxVideoFrame): ``picture`` laid over ``live``.

    ``picture`` is a frame of the same size and layout; where it is magenta
    (B >= 250, G <= 7, R >= 251 in rgb24; Y 104..106, U 211..213, V
    231..239 in i420 and yuy2) the live video shows through. ``out`` starts
    as a copy of ``live`` when not given and must not overlap ``live`` or
    ``picture``. Returns ``out``.
    """
    code = _code(layout)
    w, h = frame_size("live", live, layout, width, height, writable=False)
    same_size("picture", picture, layout, w, h, writable=False)
    dst = _output(live, out, layout, w, h, may_be_src=False, others=(("picture", picture),),
                  src_name="live")
    lib.FxVideoFrame(address(live), address(dst), address(picture), w, h, code)
    return dst


def animate(frame: Frame, sprite: Frame, *, layout: EffectLayout, width: Optional[int] = None,
            height: Optional[int] = None, sprite_width: Optional[int] = None,
            sprite_height: Optional[int] = None) -> None:
    """Sprite overlay, in place (FxVideoAnimate).

    ``sprite`` is a picture in the frame's layout, at most the frame's size
    (``sprite_width`` 1..width, ``sprite_height`` 1..height; from its shape
    where it has one). It is pasted left-aligned along the first rows of
    the buffer for rgb24 and along the last rows for i420 and yuy2, except
    where it is magenta (rgb24: B >= 250, G <= 7, R >= 251; i420, yuy2: luma
    105 is transparent, and chroma with U 209..215 and V 231..239).
    """
    code, w, h = _in_place(frame, layout, width, height)
    sw, sh = frame_size("sprite", sprite, layout, sprite_width, sprite_height, writable=False)
    check_size("sprite_width", sw, 1, w)
    check_size("sprite_height", sh, 1, h)
    lib.FxVideoAnimate(address(frame), address(sprite), w, h, sw, sh, code)


def resize(src: Frame, out: Optional[Frame] = None, *, layout: EffectLayout, percent: int = 50,
           left: int = 0, top: int = 0, width: Optional[int] = None,
           height: Optional[int] = None) -> Frame:
    """Crop and scale (FxVideoResize): the window of ``percent`` per cent of
    the frame's width and height, top-left corner at (``left``, ``top``),
    scaled up to the whole frame.

    ``percent`` 0..100 (0 repeats the one pixel at the corner); ``left``
    0..width - percent * width // 100 and ``top`` 0..height - percent *
    height // 100, so that the window lies in the frame. ``out`` must not
    overlap ``src``. Returns ``out``.
    """
    code, w, h = _source(src, layout, width, height)
    percent = check_size("percent", percent, 0, 100)
    left = check_size("left", left, 0, w - percent * w // 100)
    top = check_size("top", top, 0, h - percent * h // 100)
    dst = _output(src, out, layout, w, h, may_be_src=False)
    lib.FxVideoResize(address(src), address(dst), w, h, percent, left, top, code)
    return dst


def auto(src: Frame, out: Optional[Frame] = None, *, layout: EffectLayout,
         width: Optional[int] = None, height: Optional[int] = None) -> Frame:
    """Automatic zoom-and-pan animation (FxVideoAuto), one call per frame.

    Zooms into the top-left quarter one per cent at a time, pans right,
    down, back left and up, zooms out and starts again; the animation
    advances on every second call, and the calls between write nothing
    into ``out``. There is one such animation per process, shared by every
    caller (the library keeps it in globals); calls from several threads are
    serialised by a lock. Streams of their own use ``Animation``. ``out``
    must not overlap ``src``. Returns ``out``.
    """
    code, w, h = _source(src, layout, width, height)
    dst = _output(src, out, layout, w, h, may_be_src=False)
    with _auto_lock:
        lib.FxVideoAuto(address(src), address(dst), w, h, code)
    return dst


# The camfx_layout of each EffectFormat code: BGR, I420, YUY2.
_FRAME_LAYOUT_OF_CODE = {0: 9, 1: 2, 2: 3}


def _effect_cframe(frame, code: int, w: int, h: int) -> _CFrame:
    # A packed effect frame as planes, the I420 planes at their packed
    # offsets.
    base = address(frame)
    described = _CFrame(width=w, height=h, layout=_FRAME_LAYOUT_OF_CODE[code])
    if code == 1:
        described.plane[0], described.stride[0] = base, w
        described.plane[1], described.stride[1] = base + w * h, w // 2
        described.plane[2], described.stride[2] = base + (5 * w * h) // 4, w // 2
    else:
        described.plane[0], described.stride[0] = base, (3 if code == 0 else 2) * w
    return described


class Animation:
    """One stream's zoom-and-pan animation: ``auto`` for many streams.

    Each animation is an object of the library's per-stream interface and
    starts where ``auto`` starts in a fresh process; ``step`` is one
    ``auto`` call of this animation alone, so streams on different threads
    animate in parallel and never change each other's output. ``close()``
    (or a ``with`` block) releases it.
    """

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._handle = lib.camfx_animation_create()
        if not self._handle:
            raise MemoryError("camfx could not allocate an animation")

    def step(self, src: Frame, out: Optional[Frame] = None, *, layout: EffectLayout,
             width: Optional[int] = None, height: Optional[int] = None) -> Frame:
        """One frame of this animation, as ``auto`` (``out`` must not
        overlap ``src``; i420 needs an even width and height, yuy2 an even
        width, else ValueError). Returns ``out``."""
        code, w, h = _source(src, layout, width, height)
        dst = _output(src, out, layout, w, h, may_be_src=False)
        with self._lock:
            if not self._handle:
                raise ValueError("step on a closed Animation")
            frames = _effect_cframe(src, code, w, h), _effect_cframe(dst, code, w, h)
            if lib.camfx_animation_run(self._handle, ctypes.byref(frames[0]), ctypes.byref(frames[1])) != 0:
                raise ValueError(f"camfx refused the frame ({w}x{h}, layout {layout!r})")
        return dst

    def close(self) -> None:
        """Releases the animation; later ``step`` calls raise ValueError."""
        with self._lock:
            if self._handle:
                lib.camfx_animation_destroy(self._handle)
                self._handle = None

    def __del__(self) -> None:
        handle = getattr(self, "_handle", None)
        if handle:
            lib.camfx_animation_destroy(handle)
            self._handle = None

    def __enter__(self) -> "Animation":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


def zoom(src: Frame, out: Optional[Frame] = None, *, layout: EffectLayout, percent: int = 50,
         left: Optional[int] = None, top: Optional[int] = None, width: Optional[int] = None,
         height: Optional[int] = None) -> Frame:
    """Zoom by percentage (FxVideoZoom): ``resize`` with its window kept in
    the frame.

    ``percent`` 50..100 is the window's share of the frame (50 is a twofold
    zoom); ``left`` and ``top``, its top-left corner, are moved into the
    frame by the effect (any integer; centred when not given). ``out`` must
    not overlap ``src``. Returns ``out``.
    """
    code, w, h = _source(src, layout, width, height)
    percent = check_size("percent", percent, 50, 100)
    left = (w - percent * w // 100) // 2 if left is None else check_size("left", left, _INT32_MIN)
    top = (h - percent * h // 100) // 2 if top is None else check_size("top", top, _INT32_MIN)
    dst = _output(src, out, layout, w, h, may_be_src=False)
    lib.FxVideoZoom(address(src), address(dst), w, h, left, top, percent, code)
    return dst


def wave(src: Frame, out: Optional[Frame] = None, *, layout: EffectLayout, amplitude: int = 4,
         column_divisor: int = 10, row_divisor: int = 8, width: Optional[int] = None,
         height: Optional[int] = None) -> Frame:
    """Wave warp (SFWaveWrap): row i shifts sideways by ``amplitude *
    sin(i / row_divisor)`` and column x up or down by ``amplitude * sin(x /
    column_divisor)``, wrapping around the edges.

    ``amplitude`` -(min(width, height) - 1)..min(width, height) - 1 pixels;
    ``column_divisor`` and ``row_divisor`` any 32-bit integer, the wave
    lengths over 2 pi. Each call draws one random number that moves both
    divisors by -2, 0 or 2 (a divisor that becomes 0 pins that
    displacement to column or row 0). ``out`` must not overlap ``src``.
    Returns ``out``.
    """
    code, w, h = _source(src, layout, width, height)
    reach = min(w, h) - 1
    amplitude = check_size("amplitude", amplitude, -reach, reach)
    column_divisor = check_size("column_divisor", column_divisor, _INT32_MIN)
    row_divisor = check_size("row_divisor", row_divisor, _INT32_MIN)
    dst = _output(src, out, layout, w, h, may_be_src=False)
    lib.SFWaveWrap(address(src), address(dst), w, h, amplitude, column_divisor, row_divisor, code)
    return dst


def grid(src: Frame, out: Optional[Frame] = None, *, layout: EffectLayout,
         width: Optional[int] = None, height: Optional[int] = None) -> Frame:
    """Random tiles (SFGrid): the picture through a grid of 36x36 windows on
    a 40-pixel pitch over black, each nudged by up to one pixel at random.

    Draws two random numbers per tile. ``out`` must not overlap ``src``.
    Returns ``out``.
    """
    code, w, h = _source(src, layout, width, height)
    dst = _output(src, out, layout, w, h, may_be_src=False)
    lib.SFGrid(address(src), address(dst), w, h, code)
    return dst


def blow(src: Frame, out: Optional[Frame] = None, *, layout: EffectLayout,
         width: Optional[int] = None, height: Optional[int] = None) -> Frame:
    """Row jitter (SFBlow): every row but the first and the last shifts
    sideways by a random even number of pixels, -6..6.

    Draws one random number per row. ``out`` must not overlap ``src``.
    Returns ``out``.
    """
    code, w, h = _source(src, layout, width, height)
    dst = _output(src, out, layout, w, h, may_be_src=False)
    lib.SFBlow(address(src), address(dst), w, h, code)
    return dst
