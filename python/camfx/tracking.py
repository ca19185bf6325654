"""Face tracking and the face-following zoom over numpy frames.

Layouts are named: ``"bgrx_bottom_up"`` (4 bytes per pixel, shape
``(height, width, 4)``, the first row in memory is the picture's bottom),
``"bgr_bottom_up"`` (B, G, R, shape ``(height, width, 3)``, bottom-up),
``"i420"`` (planar 4:2:0, shape ``(height * 3 // 2, width)`` or flat),
``"yuy2"`` (Y0 U Y1 V) and ``"uyvy"`` (U Y0 V Y1), both of shape
``(height, width, 2)``. Face tracking reads the luma: the Y samples, or the
green byte of the two BGR layouts. The layout is "i420" unless given.
"""
from __future__ import annotations

import ctypes
import threading
from typing import Iterable, List, Literal, NamedTuple, Optional, Tuple

import numpy as np
from numpy.typing import NDArray

from camfx._frames import TRACK_LAYOUTS, TrackLayout, address, check_size, frame_size, layout_code
from camfx._lib import CAMFX_OK, CAMFX_OUT_OF_MEMORY, MAX_FACES, FaceHit, Frame as _CFrame, lib

__all__ = ["Face", "Tracker", "Zoom", "magnify"]

Frame = NDArray[np.uint8]
FollowMode = Literal["nearest", "centroid"]
_MODES = {"nearest": 1, "centroid": 2}

_INT32_MIN = -(2**31)


class Face(NamedTuple):
    """One detected face in frame pixels.

    ``cx``, ``cy``: the centre column and row, the row counted in the
    frame's memory order (for the bottom-up layouts row 0 is the picture's
    bottom); ``size``: half the side of the face's square box, even.
    """

    cx: int
    cy: int
    size: int

    @property
    def box(self) -> Tuple[int, int, int, int]:
        """(left, top, right, bottom) of the face's square, in memory rows."""
        return (self.cx - self.size, self.cy - self.size, self.cx + self.size,
                self.cy + self.size)


def _track_frame(frame, layout: str, width, height, *, writable: bool):
    code = layout_code(layout, TRACK_LAYOUTS, "tracking")
    w, h = frame_size("frame", frame, layout, width, height, writable=writable)
    return code, w, h


def _packed_frame(frame, code: int, layout: str, w: int, h: int) -> _CFrame:
    # The frame as planes: one for the packed layouts, Y, U and V of I420 at
    # the offsets of the library's packed I420 frame.
    base = address(frame)
    described = _CFrame(width=w, height=h, layout=code)
    if layout == "i420":
        described.plane[0], described.stride[0] = base, w
        described.plane[1], described.stride[1] = base + w * h, w // 2
        described.plane[2], described.stride[2] = base + (5 * w * h) // 4, w // 2
    else:
        described.plane[0], described.stride[0] = base, frame.nbytes // h
    return described


class Tracker:
    """Finds up to ten upright frontal faces per frame.

    Each tracker owns the working memory of one stream's face detection (a
    tracker of the library's per-stream API) and gives, frame for frame, the
    faces FaceTrackDLL gives. Trackers on different threads never wait for
    each other: the GIL is released while a call runs, so two trackers on
    two threads detect in parallel. One tracker serves one thread at a time
    (calls on it from several threads take turns). ``close()`` (or a
    ``with`` block) releases it.
    """

    def __init__(self) -> None:
        self._lock = threading.Lock()
        self._faces = (FaceHit * MAX_FACES)()
        self._count = ctypes.c_int32(0)
        self._handle = lib.camfx_tracker_create()
        if not self._handle:
            raise MemoryError("camfx could not allocate a tracker")

    def detect(self, frame: Frame, *, layout: TrackLayout = "i420", width: Optional[int] = None,
               height: Optional[int] = None) -> List[Face]:
        """The faces of one frame, at most ten, smallest scale first.

        ``frame`` is read, never written. Faces smaller than a fifth of the
        frame height are not searched for; frames narrower or lower than
        62 pixels give no faces.
        """
        code, w, h = _track_frame(frame, layout, width, height, writable=False)
        described = _packed_frame(frame, code, layout, w, h)
        with self._lock:
            if not self._handle:
                raise ValueError("detect on a closed Tracker")
            self._count.value = 0
            result = lib.camfx_tracker_run(self._handle, ctypes.byref(described), self._faces,
                                           ctypes.byref(self._count))
            if result == CAMFX_OUT_OF_MEMORY:
                raise MemoryError("camfx ran out of memory detecting faces")
            if result != CAMFX_OK:
                raise ValueError(f"camfx refused the frame ({w}x{h}, layout {layout!r})")
            hits = self._faces[:max(0, min(self._count.value, MAX_FACES))]
            return [Face(hit.cx, hit.cy, hit.size) for hit in hits]

    def close(self) -> None:
        """Releases the tracker; later ``detect`` calls raise ValueError."""
        with self._lock:
            if self._handle:
                lib.camfx_tracker_destroy(self._handle)
                self._handle = None

    def __del__(self) -> None:
        handle = getattr(self, "_handle", None)
        if handle:
            lib.camfx_tracker_destroy(handle)
            self._handle = None

    def __enter__(self) -> "Tracker":
        return self

    def __exit__(self, *exc) -> None:
        self.close()


def _zoomable(layout: str, w: int, h: int) -> None:
    # The zoom works on frames of 2x2 pixels or more whose chroma planes or
    # pixel pairs line up; it would leave any other frame untouched.
    if w < 2 or h < 2:
        raise ValueError(f"zoom needs a frame of at least 2x2 pixels, got {w}x{h}")
    if layout in ("i420", "yuy2", "uyvy") and w % 2:
        raise ValueError(f"zoom needs an even width for layout {layout!r}, got {w}")
    if layout == "i420" and h % 2:
        raise ValueError(f"zoom needs an even height for layout 'i420', got {h}")


def magnify(frame: Frame, *, src_cx: int, src_cy: int, percent: int,
            out_cx: Optional[int] = None, out_cy: Optional[int] = None,
            layout: TrackLayout = "i420", width: Optional[int] = None,
            height: Optional[int] = None) -> None:
    """Magnifies the frame in place around a point (zoom).

    Source column ``src_cx`` and row ``src_cy`` (memory rows) land at output
    ``out_cx``, ``out_cy`` (the frame's centre when not given); ``percent``
    1..2**31-1, 100 keeps the scale and 200 doubles it. Needs at least 2x2
    pixels, an even width for i420, yuy2 and uyvy and an even height for
    i420. The fourth byte of every bgrx_bottom_up pixel becomes 0.
    """
    code, w, h = _track_frame(frame, layout, width, height, writable=True)
    _zoomable(layout, w, h)
    percent = check_size("percent", percent, 1)
    out_cx = w // 2 if out_cx is None else check_size("out_cx", out_cx, _INT32_MIN)
    out_cy = h // 2 if out_cy is None else check_size("out_cy", out_cy, _INT32_MIN)
    src_cx = check_size("src_cx", src_cx, _INT32_MIN)
    src_cy = check_size("src_cy", src_cy, _INT32_MIN)
    lib.zoom(address(frame), w, h, out_cx, out_cy, src_cx, src_cy, percent, code)


class Zoom:
    """The state of a face-following zoom, carried from frame to frame
    (auto_zoom).

    ``cx``, ``cy``: the zoom centre (column, memory row); ``width``: the
    width of the window magnified to the whole frame (its height follows
    the frame's aspect ratio), 1 or more; a width of the frame's width or
    more means no zoom. Left as None they start centred and unzoomed on the
    first frame. ``mode``: ``"nearest"`` follows the face nearest the
    centre and zooms by its size, ``"centroid"`` follows the mean centre of
    all faces. Each ``apply`` moves the state a smoothed step towards the
    faces (dead bands of 10 pixels for the centre and 40 for the width) and
    zooms the frame. A Zoom holds no library state: one per stream.
    """

    def __init__(self, cx: Optional[int] = None, cy: Optional[int] = None,
                 width: Optional[int] = None, *, mode: FollowMode = "nearest") -> None:
        if mode not in _MODES:
            raise ValueError(f"unknown zoom mode {mode!r}; expected 'nearest' or 'centroid'")
        self.mode = mode
        self.cx = cx
        self.cy = cy
        self.width = width

    def __repr__(self) -> str:
        return f"Zoom(cx={self.cx}, cy={self.cy}, width={self.width}, mode={self.mode!r})"

    def apply(self, frame: Frame, faces: Iterable[Tuple[int, int, int]], *,
              layout: TrackLayout = "i420", width: Optional[int] = None, height: Optional[int] = None) -> None:
        """Updates the state from this frame's faces and zooms the frame in
        place (no faces: the zoom holds still).

        ``faces`` are ``Face`` records or (cx, cy, size) triples, at most
        ten, as ``Tracker.detect`` gives them. The frame must have at least
        2x2 pixels, an even width for i420, yuy2 and uyvy and an even height
        for i420.
        """
        code, w, h = _track_frame(frame, layout, width, height, writable=True)
        _zoomable(layout, w, h)
        faces = list(faces)
        if len(faces) > MAX_FACES:
            raise ValueError(f"faces: at most {MAX_FACES} faces, got {len(faces)}")
        hits = (FaceHit * MAX_FACES)()
        for i, (fx, fy, fs) in enumerate(faces):
            hits[i] = FaceHit(check_size("face cx", fx, _INT32_MIN), check_size("face cy", fy, _INT32_MIN),
                              check_size("face size", fs, _INT32_MIN))
        state = [w // 2 if self.cx is None else self.cx, h // 2 if self.cy is None else self.cy,
                 w if self.width is None else self.width]
        for name, value in zip(("cx", "cy"), state):
            check_size(f"Zoom.{name}", value, _INT32_MIN)
        check_size("Zoom.width", state[2], 1)
        cx, cy, zw = (ctypes.c_int32(v) for v in state)
        lib.auto_zoom(address(frame), hits, len(faces), w, h, ctypes.byref(cx), ctypes.byref(cy),
                      ctypes.byref(zw), code, _MODES[self.mode])
        self.cx, self.cy, self.width = cx.value, cy.value, zw.value
